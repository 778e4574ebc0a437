// The texture cache: textures by key, and loads decoded on a worker thread whose
// results the main thread picks up once per frame.
#include "engine/render/TextureCache.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Thread.h"

#include <cstdio>
#include <functional>

namespace cc {

std::string TextureCache::s_etc1AlphaFileSuffix = "@alpha";

namespace {
const char* const kDeliveryKey = "TextureCache.deliverLoaded";

} // namespace

// A load stays in _loads until delivery, and in _requests too while it waits for the worker. The
// worker writes `image` and `done` under _mutex. deliverLoaded, waitForQuit or the destructor
// frees it.
struct TextureCache::AsyncLoad {
    std::string key;          // the file's full path, the texture's key
    std::string callbackKey;  // what unbindImageAsync names
    std::function<void(Texture2D*)> callback;
    Image* image = nullptr;   // decoded on the worker; null when the file did not load
    bool done = false;        // the worker is finished with it (or it needed no decoding)
};

static TextureCache* s_shared = nullptr;

TextureCache* TextureCache::getShared() {
    if (!s_shared) s_shared = new TextureCache();
    return s_shared;
}

void TextureCache::destroyShared() {
    if (s_shared) s_shared->release();
    s_shared = nullptr;
}

TextureCache::TextureCache() = default;

// The worker is joined first because it uses the members and the loads. Whatever is then left in
// _loads was not delivered: its images are released and its callbacks are not run.
TextureCache::~TextureCache() {
    waitForQuit();
    for (AsyncLoad* load : _loads) {
        if (load->image) load->image->release();
        delete load;
    }
    _loads.clear();
    if (_deliveryScheduler) {
        _deliveryScheduler->unschedule(kDeliveryKey, this);
        _deliveryScheduler->release();
    }
    for (auto& entry : _textures) entry.second->release();
}

std::string TextureCache::keyFor(const std::string& path) const {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    return full.empty() ? path : full;
}

long long TextureCache::getPixelsHeld() const {
    // The cast widens before the multiplication: 50000 x 50000 is 2,500,000,000, past a 32-bit
    // int.
    long long pixels = 0;
    for (const auto& entry : _textures)
        pixels += static_cast<long long>(entry.second->getPixelsWide()) * entry.second->getPixelsHigh();
    return pixels;
}

// Unused textures are dropped only when the first test fails. With a budget of 268,435,456 and
// 260,000,000 held, 16,777,216 more (4096 x 4096) is too much; dropping 10,000,000 unused pixels
// brings the sum to 266,777,216, which fits. A texture handed out earlier but not retained counts
// as unused, so a caller that keeps one must retain it.
bool TextureCache::roomFor(long long pixels, const std::string& path) {
    if (getPixelsHeld() + pixels <= _pixelBudget) return true;
    removeUnusedTextures();
    const long long held = getPixelsHeld();
    if (held + pixels <= _pixelBudget) return true;
    cc::log("TextureCache: cannot load the texture %s: its %lld pixels would pass the cache's budget of %lld "
            "(%lld held)", path.c_str(), pixels, _pixelBudget, held);
    return false;
}

// Touches no member, so the worker and the main thread can both call it; the budget test comes in
// as `fits`, which logs its own refusal. The caller owns one reference to the returned image.
Image* TextureCache::decodeFile(const std::string& path, const std::function<bool(long long)>& fits) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readRegularFile(path, Image::MAX_FILE_BYTES, bytes, &why)) {
        cc::log("TextureCache: cannot load the texture %s: %s", path.c_str(), why.c_str());
        return nullptr;
    }
    // The budget is checked against the size the header declares, before anything is decoded.
    int width = 0, height = 0;
    // A header that yields no size skips this test and leaves the verdict to the full decode;
    // addDecoded then checks the real size.
    if (Image::readDeclaredSize(bytes.data(), bytes.size(), &width, &height) &&
        !fits(static_cast<long long>(width) * height))
        return nullptr;
    Image* image = new Image();
    if (!image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()))) {
        cc::log("TextureCache: cannot load the texture %s", path.c_str());
        image->release();
        return nullptr;
    }
    return image;
}

Texture2D* TextureCache::addImage(const std::string& path) { return addImageAs(path, keyFor(path)); }

Texture2D* TextureCache::addImageAs(const std::string& path, const std::string& key) {
    if (Texture2D* cached = getTextureForKey(key)) return cached;
    Image* image = decodeFile(keyFor(path), [this, &key](long long pixels) { return roomFor(pixels, key); });
    if (!image) return nullptr;
    Texture2D* texture = addDecoded(image, key, true);
    image->release();
    return texture;
}

// An entry already under `key` wins and the image is ignored. Otherwise the image keeps its
// pixels, as the caller still owns it.
Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
    if (!image) return nullptr;
    if (Texture2D* cached = getTextureForKey(key)) return cached;
    return addDecoded(image, key, false);
}

// The budget is tested again because the cache may have grown since the worker's test: with
// 200,000,000 held and a budget of 268,435,456, two queued images of 40,000,000 both pass there,
// but the second would make 280,000,000 here. Callers must first find the key absent, because the
// assignment below replaces an entry without releasing it.
Texture2D* TextureCache::addDecoded(Image* image, const std::string& key, bool takePixels) {
    if (!roomFor(static_cast<long long>(image->getWidth()) * image->getHeight(), key)) return nullptr;
    auto* texture = new Texture2D();
    if (!(takePixels ? texture->initWithImageTakingPixels(image) : texture->initWithImage(image))) {
        texture->release();
        return nullptr;
    }
    texture->setPath(key);
    // The reference from `new` becomes the cache's own, so a count of 1 later means nobody else
    // holds the texture.
    _textures[key] = texture;
    return texture;
}

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback) {
    addImageAsync(path, callback, keyFor(path));
}

// A cached file skips the worker but still joins _loads, already done, so its callback keeps its
// turn. The worker gets copies of the pixel figures because _textures is not guarded by the mutex.
void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                                 const std::string& callbackKey) {
    auto* load = new AsyncLoad();
    load->key = keyFor(path);
    load->callbackKey = callbackKey;
    load->callback = callback;
    const bool cached = getTextureForKey(load->key) != nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pixelsHeldForWorker = getPixelsHeld();
        _pixelBudgetForWorker = _pixelBudget;
        _loads.push_back(load);
        if (cached)
            load->done = true;
        else
            _requests.push_back(load);
        // The thread starts with the first load that needs decoding, and again after waitForQuit
        // has joined it; _quit must be cleared by then or the new worker would return at once.
        if (!cached && !_worker.joinable()) {
            _quit = false;
            _worker = platform::startThread([this] { loadOnWorker(); });
        }
    }
    _wake.notify_one();
    if (!_deliveryScheduler) {
        _deliveryScheduler = Scheduler::getMain();
        _deliveryScheduler->retain();
        _deliveryScheduler->schedule([this](float dt) { deliverLoaded(dt); }, this, 0, false, kDeliveryKey);
    }
}

// The lock is dropped while decoding, so the main thread can go on queueing and delivering. The
// load stays valid meanwhile: it has left _requests, which waitForQuit empties, and deliverLoaded
// takes only loads marked done.
void TextureCache::loadOnWorker() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _quit || !_requests.empty(); });
        if (_quit) return;
        AsyncLoad* load = _requests.front();
        _requests.pop_front();
        const std::string path = load->key;
        const long long held = _pixelsHeldForWorker, budget = _pixelBudgetForWorker;
        lock.unlock();
        // Refused as the synchronous path refuses: not a regular file, over the size cap or the
        // pixel budgets.
        Image* image = decodeFile(path, [held, budget, &path](long long pixels) {
            if (held + pixels <= budget) return true;
            cc::log("TextureCache: cannot load the texture %s: its %lld pixels would pass the cache's budget of %lld "
                    "(%lld held)", path.c_str(), pixels, budget, held);
            return false;
        });
        lock.lock();
        load->image = image;
        load->done = true;
    }
}

void TextureCache::deliverLoaded(float) {
    // Loads are handed out in the order they were asked for: a finished load waits
    // for the ones before it.
    std::deque<AsyncLoad*> ready;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // If the first and third loads are done and the second is not, this pass takes the first
        // alone. Loads are moved out under the lock and handled after it is freed, because a
        // callback may call addImageAsync, which locks the same mutex.
        while (!_loads.empty() && _loads.front()->done) {
            ready.push_back(_loads.front());
            _loads.pop_front();
        }
    }
    // Retained so that a callback that lets the last reference go ends no pass midway.
    retain();
    for (AsyncLoad* load : ready) {
        // Looked up again because the file may have been cached since the request, for example by
        // an earlier request for it; the decoded image is then released unused.
        Texture2D* texture = getTextureForKey(load->key);
        if (!texture && load->image) texture = addDecoded(load->image, load->key, true);
        if (load->image) load->image->release();
        if (load->callback) load->callback(texture);
        delete load;
    }
    bool idle;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pixelsHeldForWorker = getPixelsHeld();
        // Read after the callbacks, so a load that one of them queued keeps the delivery
        // scheduled.
        idle = _loads.empty();
    }
    if (idle && _deliveryScheduler) {
        _deliveryScheduler->unschedule(kDeliveryKey, this);
        _deliveryScheduler->release();
        _deliveryScheduler = nullptr;
    }
    release();
}

void TextureCache::unbindImageAsync(const std::string& callbackKey) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (AsyncLoad* load : _loads)
        if (load->callbackKey == callbackKey) load->callback = nullptr;
}

void TextureCache::unbindAllImageAsync() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (AsyncLoad* load : _loads) load->callback = nullptr;
}

// Setting _quit under the lock keeps the worker from missing it between its test and its wait. The
// join runs unlocked, because the worker needs the mutex to store its result and return. Requests
// it had not taken leave both queues before they are deleted, so no delivery can reach them.
void TextureCache::waitForQuit() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
    std::lock_guard<std::mutex> lock(_mutex);
    for (AsyncLoad* load : _requests) {
        for (auto it = _loads.begin(); it != _loads.end(); ++it)
            if (*it == load) {
                _loads.erase(it);
                break;
            }
        delete load;
    }
    _requests.clear();
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
    auto it = _textures.find(key);
    if (it == _textures.end()) it = _textures.find(keyFor(key));
    return it == _textures.end() ? nullptr : it->second;
}

// A cached texture is refilled in its own pixel format, so its holders need no new pointer; a
// failed decode leaves it untouched.
bool TextureCache::reloadTexture(const std::string& fileName) {
    const std::string key = keyFor(fileName);
    auto it = _textures.find(key);
    if (it == _textures.end()) return addImage(fileName) != nullptr;
    Image image;
    if (!image.initWithImageFile(key)) return false;
    return it->second->initWithImage(&image, it->second->getPixelFormat());
}

// The map is emptied by the swap before the releases run. Textures held elsewhere live on outside
// the cache.
void TextureCache::removeAllTextures() {
    std::map<std::string, Texture2D*> textures;
    textures.swap(_textures);
    for (auto& entry : textures) entry.second->release();
}

void TextureCache::removeUnusedTextures() {
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second->getReferenceCount() == 1) {
            it->second->release();
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

void TextureCache::removeTexture(Texture2D* texture) {
    if (!texture) return;
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second == texture) {
            it = _textures.erase(it);
            texture->release();
        } else {
            ++it;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = _textures.find(key);
    if (it == _textures.end()) it = _textures.find(keyFor(key));
    if (it == _textures.end()) return;
    Texture2D* texture = it->second;
    _textures.erase(it);
    texture->release();
}

// The map changes only after the new pixels are in, so a failed decode leaves the texture under
// its old key. The cache's reference moves with the entry, without a retain or release.
void TextureCache::renameTextureWithKey(const std::string& oldKey, const std::string& newKey) {
    auto it = _textures.find(oldKey);
    if (it == _textures.end()) it = _textures.find(keyFor(oldKey));
    if (it == _textures.end()) return;
    // The texture takes the pixels of the file the new key names and moves under it.
    const std::string key = keyFor(newKey);
    Image image;
    if (!image.initWithImageFile(key)) return;
    Texture2D* texture = it->second;
    if (!texture->initWithImage(&image)) return;
    texture->setPath(key);
    // Erased before the search for `key`: were both names the same file, the search would find
    // this very texture and release it.
    _textures.erase(it);
    auto previous = _textures.find(key);
    if (previous != _textures.end()) previous->second->release();
    _textures[key] = texture;
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const {
    for (const auto& entry : _textures)
        if (entry.second == texture) return entry.first;
    return std::string();
}

std::string TextureCache::getCachedTextureInfo() const {
    std::string info;
    unsigned long long totalBytes = 0;
    char line[512];
    for (const auto& entry : _textures) {
        const Texture2D* texture = entry.second;
        // Multiplied out before dividing, so formats under 8 bits count fully: 1024 x 1024 at 4
        // bits is 524,288 bytes, 512 KB. The total adds bytes, not the rounded KB.
        const unsigned long long bytes = static_cast<unsigned long long>(texture->getPixelsWide()) *
                                         texture->getPixelsHigh() * texture->getBitsPerPixelForFormat() / 8;
        totalBytes += bytes;
        std::snprintf(line, sizeof line, "\"%s\" rc=%u id=%u %d x %d @ %u bpp => %llu KB\n", entry.first.c_str(),
                      texture->getReferenceCount(), texture->getName(), texture->getPixelsWide(),
                      texture->getPixelsHigh(), texture->getBitsPerPixelForFormat(), bytes / 1024);
        info += line;
    }
    std::snprintf(line, sizeof line, "TextureCache: %zu textures, for %llu KB (%.2f MB)\n", _textures.size(),
                  totalBytes / 1024, static_cast<double>(totalBytes) / (1024.0 * 1024.0));
    return info + line;
}

std::string TextureCache::getDescription() const {
    return "<TextureCache | Number of textures = " + std::to_string(_textures.size()) + ">";
}

} // namespace cc
