// The development runtime: search paths, runtime choice, development runs and usage events.
#include "runtime/RuntimeEngine.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include "host/ConfigJsonReader.h"
#include "host/DeviceIdentity.h"
#include "engine/network/HTTPRequest.h"
#include "runtime/FileServer.h"
#include "runtime/RuntimeProtocol.h"
#include "engine/scene/Scene.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Adds `path` behind the search paths unless it is there already: the engine moves a
// path added again, which would put the project folder behind the engine's own paths.
void addSearchPathOnce(cc::FileUtils* fileUtils, const std::string& path) {
    // The lookup uses the form with a trailing slash, so "res" is searched for as "res/". An empty
    // path stays empty.
    std::string dir = path;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::vector<std::string>& paths = fileUtils->getSearchPaths();
    if (std::find(paths.begin(), paths.end(), dir) == paths.end()) fileUtils->addSearchPath(path, false);
}

bool endsWith(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    // The length is tested first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

} // namespace

RuntimeEngine* RuntimeEngine::getInstance() {
    // The instance is never deleted, so the constructor registers its runtime once per process.
    // After shutdown() the map stays empty until registerRuntime() is called again.
    static RuntimeEngine* instance = new RuntimeEngine();
    return instance;
}

RuntimeEngine::RuntimeEngine() { registerRuntime(RuntimeCCSImpl::create(), kRuntimeStudio); }

void RuntimeEngine::registerRuntime(RuntimeProtocol* runtime, int type) {
    auto found = _runtimes.find(type);
    // A type that holds null counts as free. selectRuntimeForEntry() can leave such an entry
    // behind.
    if (found != _runtimes.end() && found->second) {
        cc::log("RuntimeEngine already has Runtime type %d.", type);
        // Registering the same object twice must not delete it, since the map still holds it.
        if (runtime != found->second) delete runtime;
        return;
    }
    _runtimes[type] = runtime;
}

void RuntimeEngine::setProjectSettings(const ProjectSettings& settings) {
    _settings = settings;
    applySearchPaths(_settings.projectDirectory());
}

void RuntimeEngine::applySearchPaths(const std::string& basePath) {
    cc::FileUtils* fileUtils = cc::FileUtils::getInstance();
    std::vector<std::string> paths;
    paths.push_back(FileServer::getInstance()->writableDirectory());
    const std::vector<std::string>& first = _settings.firstSearchPaths();
    paths.insert(paths.end(), first.begin(), first.end());
    paths.push_back(basePath.empty() ? executableDirectory() : basePath);
    // This may refer to the engine's own list, so it is copied into the new one before
    // setSearchPaths() replaces that list.
    const std::vector<std::string>& existing = fileUtils->getSearchPaths();
    paths.insert(paths.end(), existing.begin(), existing.end());
    fileUtils->setSearchPaths(paths);
}

void RuntimeEngine::startSession() {
    cc::FileUtils* fileUtils = cc::FileUtils::getInstance();
    // Backslashes are converted first so that the search for the last "/" finds the folder:
    // "game\src\main.lua" gives "game/src". A name without any separator adds no script folder.
    const std::string script = replaceAll(fileUtils->fullPathForFilename(_settings.resolvedScriptPath()), "\\", "/");
    const std::size_t slash = script.rfind('/');
    if (slash != std::string::npos) addSearchPathOnce(fileUtils, script.substr(0, slash));
    addSearchPathOnce(fileUtils, _settings.projectDirectory());
    for (const std::string& path : _settings.searchPaths()) addSearchPathOnce(fileUtils, path);

    // With a debugger set, no runtime is chosen and no script is run here.
    if (_settings.debuggerKind() != ProjectSettings::kDebuggerNone) {
        startDebugServices();
    } else {
        // The choice comes before the run, which uses both the current runtime and its type name.
        selectRuntimeForEntry();
        runEntryScript("");
    }
}

void RuntimeEngine::updateEntryPath() {
    std::string script = _settings.resolvedScriptPath();
    const std::string project = _settings.projectDirectory();
    // The project folder is removed as a plain text prefix, before backslashes are converted, so
    // both paths must be spelled alike. With project "/work/game/", the script
    // "/work/game/src/main.lua" becomes "src/main.lua"; a script outside the project keeps its
    // full path.
    if (!project.empty() && script.compare(0, project.size(), project) == 0) script.erase(0, project.size());
    ConfigJsonReader* config = ConfigJsonReader::getInstance();
    config->setEntryFile(replaceAll(script, "\\", "/"));
    config->setBindAddress(_settings.bindAddress());
}

void RuntimeEngine::selectRuntimeForEntry() {
    updateEntryPath();
    const std::string entry = ConfigJsonReader::getInstance()->entryFile();
    struct Kind {
        const char* first;
        const char* second;
        int type;
        const char* name;
    };
    static const Kind kinds[] = {{".lua", ".luac", kRuntimeLua, "lua"},
                                 {".js", ".jsc", kRuntimeJs, "js"},
                                 {".csb", ".csd", kRuntimeStudio, "ccs"}};
    for (const Kind& kind : kinds) {
        // Both endings need a test: "main.luac" does not end with ".lua". The comparison is
        // case-sensitive, so "MAIN.LUA" matches no kind.
        if (!endsWith(entry, kind.first) && !endsWith(entry, kind.second)) continue;
        _runtimeTypeName = kind.name;
        _currentRuntime = _runtimes[kind.type]; // an unregistered type is added holding none
        return;
    }
}

void RuntimeEngine::runEntryScript(const std::string& path) {
    applyConfiguredDesignResolution();
    // Without a runtime nothing is started, but the resolution is still set and the usage event
    // still requested.
    if (_currentRuntime) _currentRuntime->startScript(path);
    sendLaunchUsageEvent();
}

void RuntimeEngine::setUsageEndpoint(const std::string& url, const std::string& trackingId) {
    _usageEndpoint = url;
    _usageTrackingId = trackingId;
}

bool RuntimeEngine::sendUsageEvent(const std::string& action) {
    // Checked before anything else, so the machine id is not even read while reporting is off.
    if (!_usageReporting) return false;
    const std::string machine = DeviceIdentity::getInstance()->machineGuid();
    char clientId[64];
    // The client id is the hash of the machine id in hexadecimal, at most eight digits. The same
    // machine id gives the same client id on every run.
    std::snprintf(clientId, sizeof clientId, "%x", xxHash32(machine.data(), machine.size(), 0));
    cc::extra::HTTPRequest* request =
        cc::extra::HTTPRequest::createWithUrlForDelegate(nullptr, _usageEndpoint, cc::extra::HTTPRequest::kMethodPOST);
    if (!request) return false;
    request->addPOSTValue("v", "1");
    request->addPOSTValue("tid", _usageTrackingId);
    request->addPOSTValue("cid", clientId);
    request->addPOSTValue("t", "event");
    request->addPOSTValue("an", "simulator");
    request->addPOSTValue("av", engineVersionText());
    request->addPOSTValue("ec", "win");
    request->addPOSTValue("ea", action);
    return request->start();
}

bool RuntimeEngine::startDebugServices() {
    if (!_debugServices) {
        cc::log("debug services: none installed, the debugger session does not start");
        return false;
    }
    return _debugServices->start();
}

void RuntimeEngine::stopDebugServices() {
    // The services are not owned here and are never deleted by the engine. The file server is
    // stopped even when none are installed.
    if (_debugServices) _debugServices->stop();
    FileServer::getInstance()->stopServer();
}

void RuntimeEngine::shutdown() {
    // The current runtime is one of those in the map, so it must be told before the loop deletes
    // it, and the pointer is cleared afterwards. Entries holding null are harmless to delete.
    if (_currentRuntime) _currentRuntime->onShutdown();
    for (auto& entry : _runtimes) delete entry.second;
    _runtimes.clear();
    _currentRuntime = nullptr;
    stopDebugServices();
    ConfigJsonReader::purge();
}

const char* runtimeVersionString() { return "2.0"; }
const char* engineVersionText() { return "simulator engine 1.0"; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continuing behind the inserted text keeps a replacement that contains the pattern from
        // being replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
        at += to.size();
    }
    return text;
}

void applyConfiguredDesignResolution() {
    ConfigJsonReader* config = ConfigJsonReader::getInstance();
    cc::Size size = config->initViewSize();
    // The sides are swapped only when they contradict the orientation: 640 x 960 in landscape
    // becomes 960 x 640, while 960 x 640 stays. A square size is never swapped.
    const bool swap = config->landscape() ? size.height > size.width : size.width > size.height;
    if (swap) std::swap(size.width, size.height);
    cc::GLView* view = cc::Director::getInstance()->getOpenGLView();
    if (view) view->setDesignResolutionSize(size.width, size.height, 0);
}

uint32_t xxHash32(const void* data, std::size_t length, uint32_t seed) {
    constexpr uint32_t p1 = 2654435761u, p2 = 2246822519u, p3 = 3266489917u, p4 = 668265263u, p5 = 374761393u;
    auto rotl = [](uint32_t v, int r) { return (v << r) | (v >> (32 - r)); };
    auto lane = [](const unsigned char* p) {
        // Assembling the word byte by byte, lowest first, gives the same hash on every byte order
        // and needs no alignment of the data.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned char* end = p + length;
    uint32_t h;
    if (length >= 16) {
        // Sums and products here wrap modulo 2^32, which the algorithm relies on, so these must
        // stay unsigned 32-bit values.
        uint32_t v[4] = {seed + p1 + p2, seed + p2, seed, seed - p1};
        // Each round consumes 16 bytes, four per accumulator. Of 38 bytes, two rounds take 32, the
        // word loop below takes 4 and the byte loop the last 2.
        while (end - p >= 16) {
            for (uint32_t& x : v) {
                x = rotl(x + lane(p) * p2, 13) * p1;
                p += 4;
            }
        }
        h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
    } else {
        // Inputs under 16 bytes, the empty one included, skip the accumulators and start from the
        // seed alone.
        h = seed + p5;
    }
    h += static_cast<uint32_t>(length);
    for (; end - p >= 4; p += 4) h = rotl(h + lane(p) * p3, 17) * p4;
    for (; p < end; ++p) h = rotl(h + *p * p5, 11) * p1;
    // The closing shifts and multiplications let the last bytes read affect all bits of the
    // result.
    h ^= h >> 15;
    h *= p2;
    h ^= h >> 13;
    h *= p3;
    h ^= h >> 16;
    return h;
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    // readlink() writes no terminating zero, so the string is built from the returned length. A
    // failure returns -1 and gives the empty result.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // "/opt/sim/bin/player" gives "/opt/sim/bin".
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
