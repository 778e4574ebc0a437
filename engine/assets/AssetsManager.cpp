// The package downloader's steps, driven by its requests and polled once a frame.
#include "engine/assets/AssetsManager.h"
#include "engine/assets/AssetsManagerEx.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/files/UserDefault.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cc {
namespace extension {

namespace {

// Scheduler key of the per-frame poll: onRequestCompleted schedules under it, and onRequestFailed
// and finishUnpacking unschedule by it.
const char kPollKey[] = "AssetsManager::poll";
const char kPackageFile[] = ".package.zip"; // the downloaded package, while it is unpacked

// An empty or null path stays empty, so that update() can refuse it instead of unpacking into the
// writable folder itself. A path starting with '/' is kept as absolute; any other is put behind
// the writable path. The trailing slash matters because file names are appended directly to the
// result.
std::string storageFolder(const char* path) {
    std::string folder = path ? path : "";
    if (folder.empty()) return folder;
    if (folder[0] != '/') folder = FileUtils::getInstance()->getWritablePath() + folder;
    return withTrailingSlash(folder);
}

// For " 1.2\r\n", first is 1 and the last kept index is 3, so 3 - 1 + 1 = 3 characters remain:
// "1.2". Text of nothing but whitespace gives an empty string.
std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : _packageUrl(packageUrl ? packageUrl : ""),
      _versionFileUrl(versionFileUrl ? versionFileUrl : ""),
      _storagePath(storageFolder(storagePath)) {}

AssetsManager::~AssetsManager() {
    // The unpacking job captures this and writes its members, so it is told to stop and waited for
    // before anything is torn down.
    _cancel.store(true);
    _worker.wait();
    dropRequest();
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    setDelegate(nullptr);
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     ErrorCallback errorCallback, ProgressCallback progressCallback,
                                     SuccessCallback successCallback) {
    auto* manager = new AssetsManager(packageUrl, versionFileUrl, storagePath);
    manager->_errorCallback = std::move(errorCallback);
    manager->_progressCallback = std::move(progressCallback);
    manager->_successCallback = std::move(successCallback);
    manager->autorelease();
    return manager;
}

void AssetsManager::setStoragePath(const char* storagePath) { _storagePath = storageFolder(storagePath); }

void AssetsManager::setDelegate(AssetsManagerDelegateProtocol* delegate) {
    if (delegate == _delegate) return;
    // The new delegate is retained before the old one is released, since that release could
    // destroy an object that was keeping the new one alive. A delegate that is null or not a Ref
    // fails the cast and is not counted.
    if (auto* held = dynamic_cast<Ref*>(delegate)) held->retain();
    if (auto* old = dynamic_cast<Ref*>(_delegate)) old->release();
    _delegate = delegate;
}

// The folder is part of the key, so managers with different folders record separate versions, and
// changing the storage path also changes which installed version is seen.
std::string AssetsManager::versionKey() const { return "assets-manager.version:" + _storagePath; }

std::string AssetsManager::getVersion() const {
    return UserDefault::getInstance()->getStringForKey(versionKey().c_str());
}

void AssetsManager::deleteVersion() { UserDefault::getInstance()->deleteValueForKey(versionKey().c_str()); }

bool AssetsManager::checkUpdate() {
    if (isBusy()) {
        cc::log("AssetsManager: a check or an update is under way");
        return false;
    }
    if (_versionFileUrl.empty()) {
        cc::log("AssetsManager: no version file URL");
        return false;
    }
    if (!startRequest(_versionFileUrl)) return false;
    // Set only once the request has started: a failed start leaves the manager idle.
    // onRequestCompleted reads this step to tell a mere check from an update.
    _step = Step::CheckingVersion;
    return true;
}

void AssetsManager::update() {
    if (isBusy()) {
        cc::log("AssetsManager: a check or an update is under way");
        return;
    }
    if (_versionFileUrl.empty() || _packageUrl.empty()) {
        cc::log("AssetsManager: the version file URL and the package URL are both needed");
        return;
    }
    // The folder is prepared before any transfer, so an unusable storage path ends in CREATE_FILE
    // without downloading anything.
    if (_storagePath.empty() || !makeParentFolders(_storagePath, kPackageFile)) {
        reportError(CREATE_FILE);
        return;
    }
    if (!startRequest(_versionFileUrl)) return;
    _step = Step::FetchingVersion;
}

// Replaces any earlier request and holds the new one. The caller sets _step after a true result. A
// timeout of 0 leaves the request's own setting alone.
bool AssetsManager::startRequest(const std::string& url) {
    dropRequest();
    _request = extra::HTTPRequest::createWithUrlForDelegate(this, url, extra::HTTPRequest::kMethodGET);
    if (!_request) return false;
    _request->retain();
    if (_connectionTimeout > 0) _request->setConnectTimeout(static_cast<long>(_connectionTimeout));
    if (!_request->start()) {
        // Dropped before the report, because the handler may start a new check at once, and a
        // later drop would cancel that new request.
        dropRequest();
        reportError(NETWORK);
        return false;
    }
    return true;
}

void AssetsManager::dropRequest() {
    if (!_request) return;
    _request->cancel(); // forgets this observer; a finished request is left as it is
    _request->release();
    _request = nullptr;
}

void AssetsManager::onRequestFailed(extra::HTTPRequest* request) {
    cc::log("AssetsManager: %s failed: %s", request->getRequestUrl().c_str(), request->getErrorMessage().c_str());
    // Polling, step and request are all cleared before the report, so that a handler may call
    // update() again from inside it. The request is logged first, as dropRequest may release its
    // last reference.
    Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
    _step = Step::Idle;
    dropRequest();
    reportError(NETWORK);
}

// Serves the version file and the package alike, with _step telling them apart. An answer outside
// 200 to 299, such as 404, takes the failure path and is reported as NETWORK.
void AssetsManager::onRequestCompleted(extra::HTTPRequest* request) {
    const int status = request->getResponseStatusCode();
    if (status < 200 || status > 299) {
        cc::log("AssetsManager: %s answered %d", request->getRequestUrl().c_str(), status);
        onRequestFailed(request);
        return;
    }
    if (_step == Step::Downloading) {
        // The request is kept here, unlike after a version file, because the worker still has to
        // read the package from its body.
        startUnpacking();
        return;
    }
    // Trimmed so that a line break at the end of the version file does not make an equal version
    // look different.
    _remoteVersion = trimmed(request->getResponseString());
    const std::string installed = getVersion();
    // A version lower than the installed one (a rollback or a stale mirror) is not installed;
    // one that differs otherwise is, as before.
    bool fresh = _remoteVersion != installed;
    if (fresh && !installed.empty() && AssetsManagerEx::compareVersions(_remoteVersion, installed) < 0) {
        cc::log("AssetsManager: the remote version '%s' is older than the installed '%s'; not installed",
                _remoteVersion.c_str(), installed.c_str());
        fresh = false;
    }
    // The step is remembered because the manager must be idle before the report, while the code
    // below still needs to know whether this was a check or an update.
    const Step step = _step;
    _step = Step::Idle;
    dropRequest();
    if (!fresh) {
        reportError(NO_NEW_VERSION);
        return;
    }
    if (step == Step::CheckingVersion) return;
    if (!startRequest(_packageUrl)) return;
    _step = Step::Downloading;
    // No percentage equals -1, so the first one computed, even 0, counts as a change and is
    // reported.
    _lastPercent = -1;
    Director::getInstance()->getScheduler()->schedule([this](float) { poll(); }, this, 0.0f, false, kPollKey);
}

void AssetsManager::poll() {
    if (_step == Step::Downloading && _request) {
        const double expected = _request->getExpectedBytes();
        if (expected > 0) {
            // 512 of 2048 bytes gives 25, and 2047 of 2048 gives 99 after rounding down. 100 is
            // held back for startUnpacking, and nothing is reported while the expected size is not
            // known to be above zero.
            const int percent = static_cast<int>(std::floor(_request->getDownloadedBytes() * 100.0 / expected));
            if (percent != _lastPercent && percent < 100) reportProgress(percent);
        }
    } else if (_step == Step::Unpacking && _worker.takeFinished()) {
        finishUnpacking();
    }
}

void AssetsManager::startUnpacking() {
    _step = Step::Unpacking;
    if (_lastPercent != 100) reportProgress(100);
    if (_step != Step::Unpacking) return; // the report stopped this manager
    extra::HTTPRequest* request = _request;
    // This is a second hold besides the one startRequest took.
    request->retain(); // the worker reads the body; released in finishUnpacking
    // Copied so that the worker does not read _storagePath while the main thread may be changing
    // it.
    const std::string storage = _storagePath;
    _cancel.store(false);
    // The worker leaves its outcome in _unpackResult and _unpackDetail and calls no delegate or
    // callback. poll() sees that it has finished and runs finishUnpacking on the main thread.
    const bool started = _worker.start([this, request, storage] {
        const std::string package = storage + kPackageFile;
        if (!writeFileReplacing(package, request->getResponseBytes(), request->getResponseDataLength())) {
            _unpackResult = UnpackResult::WriteFailed;
            _unpackDetail = package;
            return;
        }
        _unpackResult = unpackArchive(package, storage, _cancel, &_unpackDetail);
        std::remove(package.c_str());
    });
    if (!started) {
        // With no worker to set a result, it is set here, and the same ending releases both holds
        // and reports CREATE_FILE.
        _unpackResult = UnpackResult::WriteFailed;
        finishUnpacking();
    }
}

void AssetsManager::finishUnpacking() {
    Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
    _step = Step::Idle;
    // Must come before dropRequest, which clears the pointer.
    if (_request) _request->release(); // the worker's hold
    dropRequest();
    switch (_unpackResult) {
    case UnpackResult::Done: {
        // The version is recorded only after a complete unpack, so after a failure the next
        // update() still finds the remote version new and fetches the package again.
        UserDefault::getInstance()->setStringForKey(versionKey().c_str(), _remoteVersion);
        FileUtils* files = FileUtils::getInstance();
        const auto& paths = files->getSearchPaths();
        // Added at the front, so unpacked files are found before those of the same name in other
        // search paths. The lookup keeps a repeated update from adding the folder twice.
        if (std::find(paths.begin(), paths.end(), _storagePath) == paths.end()) files->addSearchPath(_storagePath, true);
        reportSuccess();
        break;
    }
    case UnpackResult::WriteFailed:
        cc::log("AssetsManager: %s", describeUnpackFailure(_unpackResult, _unpackDetail).c_str());
        reportError(CREATE_FILE);
        break;
    default:
        cc::log("AssetsManager: %s; nothing was unpacked", describeUnpackFailure(_unpackResult, _unpackDetail).c_str());
        reportError(UNCOMPRESS);
        break;
    }
}

// Each report may run script code that lets the manager go: it is held to the end of the frame.
void AssetsManager::reportError(int code) {
    // The hold also keeps the stored callback alive while it runs, should the delegate or the
    // callback itself release the manager.
    retain();
    if (_delegate) _delegate->onError(code);
    if (_errorCallback) _errorCallback(code);
    autorelease();
}

void AssetsManager::reportProgress(int percent) {
    _lastPercent = percent;
    retain();
    if (_delegate) _delegate->onProgress(percent);
    if (_progressCallback) _progressCallback(percent);
    autorelease();
}

// The manager is already idle and the version recorded when this runs, so a handler can read
// getVersion() or start another update.
void AssetsManager::reportSuccess() {
    retain();
    if (_delegate) _delegate->onSuccess();
    if (_successCallback) _successCallback();
    autorelease();
}

} // namespace extension
} // namespace cc
