// The updater's steps and its events.
#include "engine/assets/AssetsManagerEx.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"

#include "engine/scene/EventDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cc {
namespace extension {

namespace {

// Together with the manager as target this key names the timer, so startUpdate can set it and
// finishUpdateIfDone can drop the same one.
const char kPollKey[] = "AssetsManagerEx::poll";
const char kLocalManifestFile[] = "local.manifest"; // the manifest of the last update
// An asset at "img/a.png" is written as "img/a.png.download" (through a ".part" file of
// writeFileReplacing) and then renamed. The temporary file stays beside its target so that the
// rename stays in one folder and the old file is whole until then.
const char kDownloadSuffix[] = ".download";

// Keeps the slash so the result can be appended to the storage path: "packs/ui.zip" gives
// "packs/", and "ui.zip" gives "", the storage folder itself.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// ---- EventAssetsManagerEx ----------------------------------------------------------

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager,
                                           const EventCode& code, float percent, float percentByFile,
                                           const std::string& assetId, const std::string& message, int curleCode,
                                           int curlmCode)
    : EventCustom(eventName), _manager(manager), _code(code), _percent(percent), _percentByFile(percentByFile),
      _assetId(assetId), _message(message), _curleCode(curleCode), _curlmCode(curlmCode) {}

// ---- EventListenerAssetsManagerEx --------------------------------------------------

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(
    AssetsManagerEx* manager, const std::function<void(EventAssetsManagerEx*)>& callback) {
    auto* listener = new EventListenerAssetsManagerEx();
    // Nothing else holds the listener yet, so a failed init deletes it outright; after autorelease
    // it would belong to the pool.
    if (!listener->init(manager, callback)) {
        delete listener;
        return nullptr;
    }
    listener->autorelease();
    return listener;
}

bool EventListenerAssetsManagerEx::init(const AssetsManagerEx* manager,
                                        const std::function<void(EventAssetsManagerEx*)>& callback) {
    return manager && initWithName(manager->getEventName(), callback);
}

// Wraps the typed callback in one that takes an EventCustom. The downcast relies on the event name
// being used for this manager's events alone, which is why each manager numbers its own name.
bool EventListenerAssetsManagerEx::initWithName(const std::string& eventName,
                                                const std::function<void(EventAssetsManagerEx*)>& callback) {
    // Kept as a member as well, since clone() needs the typed callback to build its copy.
    _onAssetsManagerEvent = callback;
    std::function<void(EventCustom*)> forward;
    if (callback) {
        forward = [this](EventCustom* event) {
            if (_onAssetsManagerEvent) _onAssetsManagerEvent(static_cast<EventAssetsManagerEx*>(event));
        };
    }
    return EventListenerCustom::init(eventName, forward);
}

// The copy is initialised anew instead of taking over the forwarding function, because that
// function captures the listener it was made in and would tie the copy to the original's lifetime.
EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::clone() {
    auto* copy = new EventListenerAssetsManagerEx();
    copy->initWithName(getListenerID(), _onAssetsManagerEvent);
    copy->autorelease();
    return copy;
}

// ---- AssetsManagerEx ---------------------------------------------------------------

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 const std::string& downloadUrl)
    : _downloadUrl(downloadUrl) {
    // The counter runs on for the life of the process, so a listener left over from a destroyed
    // manager does not hear the events of a later one.
    static unsigned serial = 0;
    _eventName = "AssetsManagerEx#" + std::to_string(++serial);
    _storagePath = storagePath;
    // An empty path stays empty here and in withTrailingSlash. No stored manifest is then looked
    // for, and startUpdate ends with UPDATE_FAILED because no folder can be made from it.
    if (!_storagePath.empty() && _storagePath[0] != '/')
        _storagePath = FileUtils::getInstance()->getWritablePath() + _storagePath;
    // The slash must be in place before the manifest is loaded: paths are built by plain
    // concatenation from here on.
    _storagePath = withTrailingSlash(_storagePath);
    loadLocalManifest(manifestUrl);
}

// The order matters. The flag makes a running unpacking stop early, and the wait must end before
// any member goes, since that job reads _cancel through this object. The end of a job still under
// way is not run. Dropping the timer keeps poll() from being called on a destroyed manager.
AssetsManagerEx::~AssetsManagerEx() {
    _cancel.store(true);
    _worker.wait();
    cancelRequests();
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    if (_local) _local->release();
    if (_remote) _remote->release();
}

// A manager is returned even when no local manifest could be read; that shows later, as
// ERROR_NO_LOCAL_MANIFEST from the first check or update.
AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath,
                                         const std::string& downloadUrl) {
    auto* manager = new AssetsManagerEx(manifestUrl, storagePath, downloadUrl);
    manager->autorelease();
    return manager;
}

// Called from the constructor, when no compare handle can have been set, so the choice between the
// two manifests rests on compareVersions. Stored 1.2 against bundled 1.3 picks the bundle; equal
// versions pick the stored one. A stored manifest that cannot be parsed counts as absent.
void AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl) {
    FileUtils* files = FileUtils::getInstance();
    std::string error;
    Manifest* bundled = nullptr;
    if (!manifestUrl.empty() && files->isFileExist(manifestUrl)) {
        bundled = Manifest::createFromText(files->getStringFromFile(manifestUrl), false, &error);
        if (!bundled) cc::log("AssetsManagerEx: %s: %s", manifestUrl.c_str(), error.c_str());
    }
    Manifest* stored = nullptr;
    const std::string storedPath = _storagePath + kLocalManifestFile;
    if (!_storagePath.empty() && files->isFileExist(storedPath))
        stored = Manifest::createFromText(files->getStringFromFile(storedPath), false, &error);
    // The stored manifest wins unless the bundle is newer (an application update).
    Manifest* chosen = stored && (!bundled || compare(stored->getVersion(), bundled->getVersion()) >= 0) ? stored : bundled;
    if (!chosen) {
        cc::log("AssetsManagerEx: no local manifest at '%s'", manifestUrl.c_str());
        return;
    }
    _local = chosen;
    _local->retain();
    // The bundled manifest adds no search paths, so files left in the storage folder by an older
    // update do not hide those of a newer application.
    if (chosen == stored) addSearchPaths(stored);
}

// Walks both strings a number at a time. "1.10" against "1.9": 1 equals 1, the dots match, then 10
// is above 9, giving 1. A string that has run out counts as 0, so "1.0" and "1.0.0" are equal.
int AssetsManagerEx::compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        char* end = nullptr;
        const long x = i < a.size() ? std::strtol(a.c_str() + i, &end, 10) : 0;
        // strtol leaves end at the first character after the number, which becomes the new index.
        // At a non-digit such as the "v" of "v1.2" it reads 0 and does not move; the search for
        // the next digit below then carries the index on.
        i = i < a.size() ? static_cast<size_t>(end - a.c_str()) : i;
        const long y = j < b.size() ? std::strtol(b.c_str() + j, &end, 10) : 0;
        j = j < b.size() ? static_cast<size_t>(end - b.c_str()) : j;
        if (x != y) return x < y ? -1 : 1;
        // Skip to the next number; text between numbers is compared as a whole.
        const size_t ni = a.find_first_of("0123456789", i), nj = b.find_first_of("0123456789", j);
        const std::string sa = a.substr(i, ni == std::string::npos ? std::string::npos : ni - i);
        const std::string sb = b.substr(j, nj == std::string::npos ? std::string::npos : nj - j);
        // A lone dot on either side is passed over, which lets a shorter version run on as zeros:
        // for "1.0" against "1.0.1" the texts are "" and ".", and the next pass compares 0 with 1.
        // Other texts decide at once, as in "1.0a" before "1.0b".
        if (sa != sb && sa != "." && sb != ".") return sa < sb ? -1 : 1;
        i = ni == std::string::npos ? a.size() : ni;
        j = nj == std::string::npos ? b.size() : nj;
    }
    return 0;
}

int AssetsManagerEx::compare(const std::string& a, const std::string& b) const {
    return _compare ? _compare(a, b) : compareVersions(a, b);
}

// A server that offers an older version than the installed one (a rollback or a stale mirror)
// must not replace newer files.
bool AssetsManagerEx::isNewer(const std::string& remoteVersion) const {
    // Needs a local manifest. startCheck turns back without one, and both callers are reached only
    // through a fetch that it began.
    const int order = compare(remoteVersion, _local->getVersion());
    if (order < 0)
        cc::log("AssetsManagerEx: the remote version '%s' is older than the local '%s'; nothing to update",
                remoteVersion.c_str(), _local->getVersion().c_str());
    return order > 0;
}

// The remote manifest is asked first, so during an update the new path is given. The file itself
// is not looked for: the path may name an asset that has yet to be downloaded.
std::string AssetsManagerEx::getFileNameByAssetId(const std::string& assetId) const {
    for (const Manifest* manifest : {static_cast<const Manifest*>(_remote), static_cast<const Manifest*>(_local)}) {
        if (!manifest) continue;
        auto it = manifest->getAssets().find(assetId);
        if (it != manifest->getAssets().end()) return _storagePath + it->second.path;
    }
    return "";
}

void AssetsManagerEx::dispatch(EventAssetsManagerEx::EventCode code, const std::string& assetId,
                               const std::string& message, int curleCode) {
    // Four assets of sizes 100, 100, 300 and 500 with the first two finished give 50 by file and
    // 20 by size. When the manifest gives no sizes the total is 0 and the share by file stands in.
    // Failed assets count as finished too.
    float byFile = _total ? static_cast<float>(_finished * 100.0 / _total) : 0.f;
    float percent = _totalSize > 0 ? static_cast<float>(_finishedSize * 100.0 / _totalSize) : byFile;
    // The event lives on the stack, so a listener must copy what it wants to keep and not the
    // pointer.
    EventAssetsManagerEx event(_eventName, this, code, percent, byFile, assetId, message, curleCode, 0);
    // A listener may let the manager go: it is held until the frame ends.
    retain();
    autorelease();
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void AssetsManagerEx::checkUpdate() { startCheck(false); }

// A check that already found a newer version is not repeated; the empty list means every asset
// that differs. In any other state a check comes first, and startCheck turns the call away while
// one is running.
void AssetsManagerEx::update() {
    if (_state == State::NEED_UPDATE && _remote) {
        std::vector<std::string> ids;
        startUpdate(ids);
        return;
    }
    startCheck(true);
}

void AssetsManagerEx::startCheck(bool thenUpdate) {
    if (!_local) {
        dispatch(EventAssetsManagerEx::ERROR_NO_LOCAL_MANIFEST);
        return;
    }
    if (_fetch != Fetch::None || _state == State::UPDATING) {
        cc::log("AssetsManagerEx: a check or an update is under way");
        return;
    }
    // Set after the guards, so a refused call cannot change what the check under way will do:
    // checkUpdate() during the check of update() does not call off its download.
    _updateAfterCheck = thenUpdate;
    if (_local->getVersionFileUrl().empty()) {
        fetchManifest();
        return;
    }
    startFetch(Fetch::Version, State::DOWNLOADING_VERSION, _local->getVersionFileUrl());
}

// There is one slot for the version file and the manifest. _fetch tells onRequestCompleted how to
// read the body. The reference taken here is given back when the answer or the failure arrives, or
// in cancelRequests.
void AssetsManagerEx::startFetch(Fetch fetch, State state, const std::string& url) {
    _fetch = fetch;
    _state = state;
    _fetchRequest = extra::HTTPRequest::createWithUrlForDelegate(this, url, extra::HTTPRequest::kMethodGET);
    _fetchRequest->retain();
    _fetchRequest->start(); // a request that cannot start reports its failure at a frame
}

void AssetsManagerEx::fetchManifest() {
    if (_local->getManifestFileUrl().empty()) {
        // No request was made, so the state goes back by hand; otherwise it would stay at
        // VERSION_LOADED or DOWNLOADING_VERSION.
        _state = State::UNCHECKED;
        dispatch(EventAssetsManagerEx::ERROR_DOWNLOAD_MANIFEST, "", "the local manifest names no remote manifest");
        return;
    }
    startFetch(Fetch::Manifest, State::DOWNLOADING_MANIFEST, _local->getManifestFileUrl());
}

void AssetsManagerEx::onRequestCompleted(extra::HTTPRequest* request) {
    const int status = request->getResponseStatusCode();
    // An answer such as 404 arrives here as a completed request. It is passed on as a failure so
    // that an error page is not parsed as a manifest or stored as an asset.
    if (status < 200 || status > 299) {
        onRequestFailed(request);
        return;
    }
    if (request == _fetchRequest) {
        // The text is copied before the request is released, and the slot is emptied before
        // anything is handled, because fetchManifest() or a listener that starts a new check needs
        // it free.
        const std::string text = request->getResponseString();
        const Fetch fetch = _fetch;
        _fetch = Fetch::None;
        _fetchRequest->release();
        _fetchRequest = nullptr;
        if (fetch == Fetch::Manifest) {
            manifestArrived(text);
            return;
        }
        std::string error;
        Manifest* version = Manifest::createFromText(text, true, &error);
        // A version file that cannot be parsed is not an error: the check goes on to the manifest,
        // which is compared in its own right.
        if (version && !isNewer(version->getVersion())) {
            _state = State::UP_TO_DATE;
            dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
            return;
        }
        _state = State::VERSION_LOADED;
        fetchManifest();
        return;
    }
    auto it = _downloads.find(request);
    if (it == _downloads.end()) return;
    const std::string id = it->second; // the entry goes in assetArrived
    assetArrived(id, request);
}

void AssetsManagerEx::onRequestFailed(extra::HTTPRequest* request) {
    // A status of 0 means that no HTTP answer came, so the request's own error text is used
    // instead.
    const std::string why = request->getResponseStatusCode()
                                ? "HTTP status " + std::to_string(request->getResponseStatusCode())
                                : request->getErrorMessage();
    if (request == _fetchRequest) {
        const Fetch fetch = _fetch;
        _fetch = Fetch::None;
        _fetchRequest->release();
        _fetchRequest = nullptr;
        if (fetch == Fetch::Version) { // without a version file the manifest decides
            cc::log("AssetsManagerEx: version file: %s", why.c_str());
            fetchManifest();
            return;
        }
        _state = State::UNCHECKED;
        dispatch(EventAssetsManagerEx::ERROR_DOWNLOAD_MANIFEST, "", why, request->getErrorCode());
        return;
    }
    auto it = _downloads.find(request);
    if (it == _downloads.end()) return;
    const std::string id = it->second;
    // The entry goes before assetDone, which counts _downloads to see how many new requests fit
    // and whether the update is over.
    _downloads.erase(it);
    const int code = request->getErrorCode();
    request->release();
    assetDone(id, false, EventAssetsManagerEx::ERROR_UPDATING, why, code);
}

void AssetsManagerEx::setRemote(Manifest* manifest) {
    // Retained before the old one is released, so passing the manifest already held does not
    // destroy it.
    if (manifest) manifest->retain();
    if (_remote) _remote->release();
    _remote = manifest;
}

void AssetsManagerEx::manifestArrived(const std::string& text) {
    std::string error;
    Manifest* remote = Manifest::createFromText(text, false, &error);
    if (!remote) {
        _state = State::UNCHECKED;
        cc::log("AssetsManagerEx: remote manifest refused: %s", error.c_str());
        dispatch(EventAssetsManagerEx::ERROR_PARSE_MANIFEST, "", error);
        return;
    }
    // Kept even when it turns out not to be newer, so getRemoteManifest() and
    // getFileNameByAssetId() answer from the last manifest read.
    setRemote(remote);
    if (!isNewer(remote->getVersion())) {
        _state = State::UP_TO_DATE;
        dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
        return;
    }
    _state = State::NEED_UPDATE;
    // Copied first, as a listener of the event may start another check and change the member. A
    // listener may also call update() itself; the state is then no longer NEED_UPDATE and a second
    // start is skipped.
    const bool thenUpdate = _updateAfterCheck;
    retain(); // the event's listeners may let the manager go
    dispatch(EventAssetsManagerEx::NEW_VERSION_FOUND);
    if (thenUpdate && _state == State::NEED_UPDATE) startUpdate({});
    autorelease();
}

// Builds the work list and starts it. With no ids, the assets that differ from the local manifest
// are taken; with ids, exactly those that the remote manifest lists, changed or not.
void AssetsManagerEx::startUpdate(const std::vector<std::string>& ids) {
    _state = State::UPDATING;
    _updating.clear();
    _failed.clear();
    _pending.clear();
    _total = _finished = 0;
    _totalSize = _finishedSize = 0;
    const auto& localAssets = _local->getAssets();
    for (const auto& entry : _remote->getAssets()) {
        if (!ids.empty() && std::find(ids.begin(), ids.end(), entry.first) == ids.end()) continue;
        auto old = localAssets.find(entry.first);
        // An asset without a digest is always fetched. A plain file must also be present in the
        // storage folder, so one that is missing there is fetched again even if its digest
        // matches. A compressed asset is exempt because its archive is removed after unpacking.
        const bool same = old != localAssets.end() && !entry.second.md5.empty() &&
                          old->second.md5 == entry.second.md5 && old->second.path == entry.second.path &&
                          (entry.second.compressed || FileUtils::getInstance()->isFileExist(_storagePath + entry.second.path));
        if (same && ids.empty()) continue;
        _updating[entry.first] = entry.second;
        _pending.push_back(entry.first);
        _totalSize += entry.second.size;
    }
    _total = _pending.size();
    // The manifest's name has no folder part, so this makes just the storage folder. On failure
    // the whole list goes to _failed, from which downloadFailedAssets() can try again.
    if (!makeParentFolders(_storagePath, kLocalManifestFile)) {
        _state = State::FAIL_TO_UPDATE;
        for (const std::string& id : _pending) _failed.insert(id);
        _pending.clear();
        dispatch(EventAssetsManagerEx::UPDATE_FAILED, "", "cannot create the storage folder " + _storagePath);
        return;
    }
    // Scheduled ahead of the downloads because finishUpdateIfDone drops the timer. With an empty
    // list it does so at once, and the update ends by storing the new manifest.
    Director::getInstance()->getScheduler()->schedule([this](float) { poll(); }, this, 0.0f, false, kPollKey);
    startDownloads();
    finishUpdateIfDone();
}

void AssetsManagerEx::downloadFailedAssets() {
    // If the update failed while storing the manifest, _failed is empty and this does nothing;
    // update() then starts over with a check.
    if (_state != State::FAIL_TO_UPDATE || _failed.empty() || !_remote) return;
    std::vector<std::string> ids(_failed.begin(), _failed.end());
    startUpdate(ids);
}

// Fills the free request slots. With 20 assets and a limit of 8, eight start and twelve wait;
// assetDone calls this again as each asset ends.
void AssetsManagerEx::startDownloads() {
    const std::string base = withTrailingSlash(_downloadUrl.empty() ? _remote->getPackageUrl() : _downloadUrl);
    while (!_pending.empty() && static_cast<int>(_downloads.size()) < _maxConcurrentTask) {
        const std::string id = _pending.front();
        _pending.pop_front();
        ManifestAsset& asset = _updating[id];
        asset.downloadState = ManifestAsset::DOWNLOADING;
        auto* request = extra::HTTPRequest::createWithUrlForDelegate(this, base + asset.path,
                                                                     extra::HTTPRequest::kMethodGET);
        request->retain();
        // Entered before start(), so that an answer finds its asset: both request callbacks ignore
        // a request that is not in the map.
        _downloads[request] = id;
        request->start();
    }
}

void AssetsManagerEx::assetArrived(const std::string& id, extra::HTTPRequest* request) {
    // Frees the request's slot, while the map's reference passes to the shared pointer below. The
    // id must therefore be the caller's copy, not the string inside the erased entry.
    _downloads.erase(request);
    const ManifestAsset& asset = _updating[id];
    const std::string target = _storagePath + asset.path;
    // The body is written on the worker; the request (and its body) is held until the job ends.
    std::shared_ptr<extra::HTTPRequest> held(request, [](extra::HTTPRequest* r) { r->release(); });
    auto result = std::make_shared<bool>(false);
    const std::string storage = _storagePath;
    const std::string relative = asset.path;
    // The work captures copies and a shared result instead of this object, so it shares no member
    // with the main thread. It uses the bare request pointer, which stays valid because the job's
    // end holds the reference until it has run.
    queueJob({[request, storage, relative, result] {
                  *result = makeParentFolders(storage, relative) &&
                            writeFileReplacing(storage + relative + kDownloadSuffix, request->getResponseBytes(),
                                               request->getResponseDataLength());
              },
              [this, held, id, target, result] {
                  assetWritten(id, target + kDownloadSuffix, *result);
              }});
}

void AssetsManagerEx::assetWritten(const std::string& id, const std::string& temp, bool written) {
    const ManifestAsset asset = _updating[id];
    if (!written) {
        std::remove(temp.c_str());
        assetDone(id, false, EventAssetsManagerEx::ERROR_UPDATING, "cannot write " + _storagePath + asset.path, 0);
        return;
    }
    // The callback sees the temporary file, so a refusal leaves the file now in use untouched.
    if (_verify) {
        retain(); // the script's verification may let the manager go
        autorelease();
        if (!_verify(temp, asset)) {
            std::remove(temp.c_str());
            assetDone(id, false, EventAssetsManagerEx::ERROR_UPDATING, "verification failed", 0);
            return;
        }
    }
    if (!asset.compressed) {
        const std::string target = _storagePath + asset.path;
        const bool renamed = std::rename(temp.c_str(), target.c_str()) == 0;
        if (!renamed) std::remove(temp.c_str());
        assetDone(id, renamed, EventAssetsManagerEx::ERROR_UPDATING, renamed ? "" : "cannot replace " + target, 0);
        return;
    }
    // A compressed asset is a zip unpacked into the folder of its path.
    auto result = std::make_shared<UnpackResult>(UnpackResult::Unreadable);
    auto detail = std::make_shared<std::string>();
    // An asset at "packs/ui.zip" unpacks into "packs/" of the storage folder. The archive never
    // takes its final name; it is removed after the attempt, whatever the result.
    const std::string folder = _storagePath + folderOf(asset.path);
    queueJob({[this, temp, folder, result, detail] {
                  *result = unpackArchive(temp, folder, _cancel, detail.get());
                  std::remove(temp.c_str());
              },
              [this, id, result, detail] {
                  const bool ok = *result == UnpackResult::Done;
                  const std::string message = ok ? "" : "cannot unpack " + id + ": " + describeUnpackFailure(*result, *detail);
                  assetDone(id, ok, EventAssetsManagerEx::ERROR_DECOMPRESS, message, 0);
              }});
}

// The common end of each asset, good or bad. A failure is noted but does not stop the others; the
// outcome of the update is decided once nothing is left.
void AssetsManagerEx::assetDone(const std::string& id, bool ok, EventAssetsManagerEx::EventCode failure,
                                const std::string& message, int curleCode) {
    ManifestAsset& asset = _updating[id];
    asset.downloadState = ok ? ManifestAsset::UPDATED : ManifestAsset::FAILED;
    ++_finished;
    _finishedSize += asset.size;
    if (!ok) {
        _failed.insert(id);
        cc::log("AssetsManagerEx: %s: %s", id.c_str(), message.c_str());
    }
    retain(); // the events' listeners may let the manager go
    autorelease();
    // The counters are raised before both events, so the percentages they carry already include
    // this asset.
    dispatch(ok ? EventAssetsManagerEx::ASSET_UPDATED : failure, id, message, curleCode);
    dispatch(EventAssetsManagerEx::UPDATE_PROGRESSION, id);
    if (_state != State::UPDATING) return;
    startDownloads();
    finishUpdateIfDone();
}

void AssetsManagerEx::finishUpdateIfDone() {
    // Each stage an asset can be in is looked at: waiting, downloading, queued for the worker, on
    // the worker, or finished there with its end still to run.
    if (_state != State::UPDATING || !_pending.empty() || !_downloads.empty() || !_jobs.empty() || _worker.busy() ||
        _running.done)
        return;
    Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
    // The local manifest is left as it was, so the next check still finds the remote version
    // newer.
    if (!_failed.empty()) {
        _state = State::FAIL_TO_UPDATE;
        dispatch(EventAssetsManagerEx::UPDATE_FAILED, "", std::to_string(_failed.size()) + " assets failed");
        return;
    }
    // Assets the new manifest no longer lists are removed (their paths were checked when read).
    const auto& remoteAssets = _remote->getAssets();
    for (const auto& entry : _local->getAssets()) {
        // The archive of a compressed asset is not kept in storage, and the manifest does not list
        // what it unpacked, so there is nothing to remove by its path.
        if (remoteAssets.count(entry.first) || entry.second.compressed) continue;
        std::remove((_storagePath + entry.second.path).c_str());
    }
    // Written after the assets are in place. If the application stops before this, the old
    // manifest is still the stored one and the next check offers the update again.
    if (!writeFileReplacing(_storagePath + kLocalManifestFile, _remote->getText().data(), _remote->getText().size())) {
        _state = State::FAIL_TO_UPDATE;
        dispatch(EventAssetsManagerEx::UPDATE_FAILED, "", "cannot write " + _storagePath + kLocalManifestFile);
        return;
    }
    // Both members now point to the same manifest, each with a reference of its own, which the
    // destructor and setRemote release separately.
    _remote->retain();
    _local->release();
    _local = _remote;
    addSearchPaths(_local);
    _state = State::UP_TO_DATE;
    dispatch(EventAssetsManagerEx::UPDATE_FINISHED);
}

void AssetsManagerEx::addSearchPaths(const Manifest* manifest) {
    FileUtils* files = FileUtils::getInstance();
    // For storage S with search paths a and b, the loop below runs backwards and puts each at the
    // front: S/b/, then S/a/, then S/, which leaves S/, S/a/, S/b/. A path already listed keeps
    // its place.
    std::vector<std::string> wanted{_storagePath};
    for (const std::string& folder : manifest->getSearchPaths()) wanted.push_back(withTrailingSlash(_storagePath + folder));
    // Put first in the manifest's order: the storage folder, then its search paths.
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        const auto& paths = files->getSearchPaths();
        if (std::find(paths.begin(), paths.end(), *it) == paths.end()) files->addSearchPath(*it, true);
    }
}

void AssetsManagerEx::queueJob(Job job) { _jobs.push_back(std::move(job)); }

// Runs at each frame of an update and takes the jobs one at a time: the work on the worker, its
// end here on the main thread.
void AssetsManagerEx::poll() {
    if (_worker.takeFinished()) {
        // The job is moved out and _running cleared before its end is called, since that end may
        // reach finishUpdateIfDone, which treats a set _running.done as work still open.
        Job finished = std::move(_running);
        _running = Job{};
        if (finished.done) finished.done();
    }
    while (!_worker.busy() && !_running.done && !_jobs.empty()) {
        _running = std::move(_jobs.front());
        _jobs.pop_front();
        // The thread gets a copy of the work, while _running keeps the end for a later frame. The
        // loop goes round again only when no thread could be started.
        if (_worker.start(_running.work)) break;
        _running.work(); // no thread to be had: the job runs here
        Job finished = std::move(_running);
        _running = Job{};
        finished.done();
    }
}

// Each request has this manager as its delegate, so it is cancelled before the reference is given
// back. Requests whose body is being written have left the map; their job holds them.
void AssetsManagerEx::cancelRequests() {
    if (_fetchRequest) {
        _fetchRequest->cancel();
        _fetchRequest->release();
        _fetchRequest = nullptr;
    }
    for (auto& entry : _downloads) {
        entry.first->cancel();
        entry.first->release();
    }
    _downloads.clear();
}

} // namespace extension
} // namespace cc
