// Reader of a project's "config.json": initial view size, title, entry script, flags, ports and screen presets.
#pragma once
#include "engine/base/Types.h"
#include <rapidjson/document.h>
#include <string>
#include <vector>

// One screen size offered by the development menus.
struct ScreenPreset {
    std::string title;
    int width = 0;
    int height = 0;

    ScreenPreset() = default;
    ScreenPreset(std::string title_, int width_, int height_) : title(std::move(title_)), width(width_), height(height_) {}
    bool operator==(const ScreenPreset& o) const { return title == o.title && width == o.width && height == o.height; }
};

class ConfigJsonReader {
public:
    // Created on first use, and at once reads the "config.json" the engine finds.
    static ConfigJsonReader* getInstance();
    // Destroys the reader; the next getInstance creates and reads anew.
    static void purge();

    // Reads and applies one file; an empty path means "config.json" as the engine
    // finds it. Values the file lacks keep what earlier reads set; a file that lists
    // screen presets replaces the earlier list, so reading a file twice lists each once.
    // The file last read, read again unchanged, is not applied (or reported) twice.
    void readFile(const std::string& path = "");

    int screenPresetCount() const { return static_cast<int>(_screenPresets.size()); }
    // A copy of the row; an index outside 0..count-1 gives an empty preset.
    ScreenPreset screenPresetAt(int index) const;

    cc::Size initViewSize() const { return _initViewSize; }
    void setInitViewSize(const cc::Size& size) { _initViewSize = size; }
    std::string viewName() const { return _viewName; }
    std::string entryFile() const { return _entryFile; }
    void setEntryFile(const std::string& file) { _entryFile = file; }
    bool landscape() const { return _landscape; }
    bool windowOnTop() const { return _windowOnTop; }
    bool consoleShown() const { return _showConsole; }
    bool debugLogToFile() const { return _writeDebugLogToFile; }
    int consolePort() const { return _consolePort; }
    void setConsolePort(int port) { if (port > 0) _consolePort = port; }
    int uploadPort() const { return _uploadPort; }
    void setUploadPort(int port) { if (port > 0) _uploadPort = port; }
    int debugPort() const { return _debugPort; }
    void setDebugPort(int port) { if (port > 0) _debugPort = port; }
    const std::string& bindAddress() const { return _bindAddress; }
    void setBindAddress(const std::string& address) { _bindAddress = address; }
    std::string configFilePath() const { return _configFilePath; }
    // The document of the last read that reached the parser.
    const rapidjson::Document& document() const { return _document; }

private:
    ConfigJsonReader() = default;
    void applyInitConfig(const rapidjson::Value& init);
    void applyScreenPresets(const rapidjson::Value& list);

    std::vector<ScreenPreset> _screenPresets;
    cc::Size _initViewSize{960, 640};
    std::string _viewName = "simulator";
    std::string _entryFile;
    bool _landscape = true;
    bool _windowOnTop = false;
    bool _showConsole = false;
    bool _writeDebugLogToFile = true;
    int _consolePort = 6010;
    int _uploadPort = 6020;
    int _debugPort = 1024;
    std::string _bindAddress;
    std::string _configFilePath;
    std::string _appliedText; // the text of _configFilePath as last read (applied or refused)
    rapidjson::Document _document;
};
