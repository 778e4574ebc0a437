// The development runtime: keeps the project configuration and sets the engine's search paths from it.
#pragma once
#include "host/ProjectSettings.h"
#include <string>

class RuntimeEngine {
public:
    // Created on first use, never fails.
    static RuntimeEngine* getInstance();

    // Keeps a copy of the settings and installs the search paths they imply.
    void setProjectSettings(const ProjectSettings& settings);
    const ProjectSettings& projectSettings() const { return _settings; }

    // Search paths, in this order: the file server's upload folder, the settings'
    // first search paths, the base path (the executable's folder when empty), then
    // the paths the engine already had.
    void applySearchPaths(const std::string& basePath);

private:
    RuntimeEngine() = default;

    ProjectSettings _settings;
};

// The running executable's folder, without a trailing "/"; empty when unknown.
std::string executableDirectory();
