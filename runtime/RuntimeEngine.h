// The development runtime: keeps the project configuration, sets the engine's search
// paths from it, holds the runtimes by type and starts a development run.
#pragma once
#include "host/ProjectSettings.h"
#include <cstdint>
#include <string>
#include <unordered_map>

class RuntimeProtocol;

// What a session with a debugger adds: the development console and its file server
// behind the connect-wait scene. The console installs its own (runtime/ConsoleCommand.h,
// `installConsoleDebugServices`), so that the runtime engine needs nothing above it.
class DebugServices {
public:
    virtual ~DebugServices() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
};

class RuntimeEngine {
public:
    enum RuntimeType { kRuntimeLua = 1, kRuntimeJs = 2, kRuntimeStudio = 4 };

    // Created on first use with the studio-scene runtime registered; never fails.
    static RuntimeEngine* getInstance();

    // Takes `runtime` under `type`; a type already taken keeps its runtime (logged)
    // and `runtime` is deleted.
    void registerRuntime(RuntimeProtocol* runtime, int type);

    // Keeps a copy of the settings and installs the search paths they imply.
    void setProjectSettings(const ProjectSettings& settings);
    const ProjectSettings& projectSettings() const { return _settings; }

    // Search paths, in this order: the file server's upload folder, the settings'
    // first search paths, the base path (the executable's folder when empty), then
    // the paths the engine already had.
    void applySearchPaths(const std::string& basePath);

    // Adds the script's folder, the project folder and the settings' search paths
    // (at the back), then starts the debug services behind the connect-wait scene
    // when a debugger is set, or else runs the entry script.
    void startSession();
    // The network side, through the installed debug services: opens the console with
    // its "sendrequest" command and the file server and shows the connect-wait scene
    // (false, with one log line, when none are installed); stops them and the file server.
    bool startDebugServices();
    void stopDebugServices();
    void setDebugServices(DebugServices* services) { _debugServices = services; }
    DebugServices* debugServices() const { return _debugServices; }

    // Stores the entry file (the script path inside the project) and the bind
    // address in the project configuration, then chooses the runtime by the entry
    // file's extension: ".lua"/".luac", ".js"/".jsc", ".csb"/".csd" at the end of
    // its name. Another name leaves the choice as it was.
    void selectRuntimeForEntry();
    void updateEntryPath();
    // Sets the configured design resolution, runs `path` (the entry file when empty)
    // with the current runtime, if any, and sends the launch usage event.
    void runEntryScript(const std::string& path);

    RuntimeProtocol* currentRuntime() const { return _currentRuntime; }
    // "empty" until a runtime type was chosen, then "lua", "js" or "ccs".
    const std::string& runtimeTypeName() const { return _runtimeTypeName; }

    // Usage events: off at creation, and nothing in the host turns them on.
    void setUsageReporting(bool on) { _usageReporting = on; }
    bool usageReporting() const { return _usageReporting; }
    // Where usage events go and the tracking id they carry.
    void setUsageEndpoint(const std::string& url, const std::string& trackingId);
    // Posts one event naming `action`, only while usage reporting is on; true when a
    // request was started.
    bool sendUsageEvent(const std::string& action);
    void sendLaunchUsageEvent() { sendUsageEvent(_runtimeTypeName); }

    // Ends the development run: the current runtime hears of it, every runtime is
    // deleted, the console and the file server stop and the configuration is purged.
    void shutdown();

private:
    RuntimeEngine();

    ProjectSettings _settings;
    RuntimeProtocol* _currentRuntime = nullptr;
    bool _usageReporting = false;
    DebugServices* _debugServices = nullptr;
    std::string _runtimeTypeName = "empty";
    std::unordered_map<int, RuntimeProtocol*> _runtimes;
    std::string _usageEndpoint = "https://usage.invalid/collect";
    std::string _usageTrackingId = "simulator";
};

// The development runtime's version, "2.0".
const char* runtimeVersionString();
// The engine's version text shown and reported with it.
const char* engineVersionText();
// `text` with every occurrence of `from` replaced by `to` (searching on after each).
std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// Sets the design resolution from the configuration's initial size and orientation.
void applyConfiguredDesignResolution();
// The 32-bit xxHash of `length` bytes with `seed`.
uint32_t xxHash32(const void* data, std::size_t length, uint32_t seed);

// The running executable's folder, without a trailing "/"; empty when unknown.
std::string executableDirectory();
