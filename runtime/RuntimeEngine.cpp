// The development runtime: keeps the project configuration and sets the engine's search paths from it.
#include "runtime/RuntimeEngine.h"
#include "engine/FileUtils.h"
#include "runtime/FileServer.h"
#include <climits>
#include <unistd.h>

RuntimeEngine* RuntimeEngine::getInstance() {
    static RuntimeEngine* instance = new RuntimeEngine();
    return instance;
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
    const std::vector<std::string>& existing = fileUtils->getSearchPaths();
    paths.insert(paths.end(), existing.begin(), existing.end());
    fileUtils->setSearchPaths(paths);
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
