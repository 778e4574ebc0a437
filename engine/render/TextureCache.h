// The texture cache: textures loaded from files (also on a worker thread) under keys.
#pragma once
#include "engine/base/Ref.h"
#include "engine/render/Texture2D.h"
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace cc {

class Image;
class Scheduler;

// Textures loaded from files, keyed by the file's full path (or the key an image was
// added under). Asynchronous loads read and decode on one worker thread; their
// callbacks run on the main thread, in the order the loads were asked for, during
// the frame after the image is ready.
class TextureCache : public Ref {
public:
    TextureCache();
    ~TextureCache() override;

    // The cache the engine's loaders share (the director hands it out as its own); made
    // when first asked for, and let go with the director.
    static TextureCache* getShared();
    static void destroyShared();

    // Null, with a log line, for a file that cannot be read or decoded.
    Texture2D* addImage(const std::string& path);
    // As addImage, the texture cached under `key` instead of the file's path (a texture of
    // the same file sampled otherwise, say).
    Texture2D* addImageAs(const std::string& path, const std::string& key);
    Texture2D* addImage(Image* image, const std::string& key);
    // The callback gets the texture, or null when the file could not be loaded. A file
    // already in the cache still gets its callback from the queue, never inside the call.
    void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);
    void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                       const std::string& callbackKey);
    // Drops the callbacks of loads under way for that key (the file's full path unless
    // another key was given); the images are still loaded into the cache.
    virtual void unbindImageAsync(const std::string& callbackKey);
    virtual void unbindAllImageAsync();
    // Stops the worker thread; loads not finished by then are dropped with their callbacks.
    void waitForQuit();

    Texture2D* getTextureForKey(const std::string& key) const;
    // Decodes the file again into the texture cached for it (or loads it anew).
    bool reloadTexture(const std::string& fileName);
    void removeAllTextures();
    // Drops the textures that nothing but the cache holds.
    void removeUnusedTextures();
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);
    void renameTextureWithKey(const std::string& oldKey, const std::string& newKey);
    std::string getTextureFilePath(Texture2D* texture) const;
    // One line per texture ("key" rc=N id=... W x H @ B bpp => K KB) and a total line.
    std::string getCachedTextureInfo() const;
    virtual std::string getDescription() const;
    size_t getTextureCount() const { return _textures.size(); }

    // The most pixels the cache's textures may hold together (2^28, 1 GiB as RGBA). An image
    // that would pass it is refused from its header, before it is decoded, once the textures
    // nothing else holds have been dropped.
    static constexpr long long MAX_PIXELS = 1LL << 28;
    long long getPixelsHeld() const;
    // The budget in force (MAX_PIXELS unless set lower or higher, e.g. by a game that knows its memory).
    void setPixelBudget(long long pixels) { _pixelBudget = pixels > 0 ? pixels : MAX_PIXELS; }
    long long getPixelBudget() const { return _pixelBudget; }

    static void setETC1AlphaFileSuffix(const std::string& suffix) { s_etc1AlphaFileSuffix = suffix; }
    static std::string getETC1AlphaFileSuffix() { return s_etc1AlphaFileSuffix; }

private:
    struct AsyncLoad;
    std::string keyFor(const std::string& path) const;
    void loadOnWorker();
    void deliverLoaded(float);
    // Whether `pixels` more fit the budget (dropping unused textures if that makes room); says why not.
    bool roomFor(long long pixels, const std::string& path);
    // Reads and decodes a file for the cache: null, with a log line, when it is refused.
    static Image* decodeFile(const std::string& path, const std::function<bool(long long)>& fits);
    // Makes the image a texture under `key` if the budget has room; `takePixels` hands its pixels over.
    Texture2D* addDecoded(Image* image, const std::string& key, bool takePixels);

    std::map<std::string, Texture2D*> _textures;
    static std::string s_etc1AlphaFileSuffix;

    // Worker state: requests and finished loads, both under _mutex.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<AsyncLoad*> _requests;   // waiting for the worker
    std::deque<AsyncLoad*> _loads;      // every load asked for and not delivered, in order
    long long _pixelsHeldForWorker = 0;  // the cache's pixels when the worker last took a request
    long long _pixelBudget = MAX_PIXELS;
    long long _pixelBudgetForWorker = MAX_PIXELS;
    bool _quit = false;
    std::thread _worker;
    Scheduler* _deliveryScheduler = nullptr;  // runs deliverLoaded while loads are under way
};

} // namespace cc
