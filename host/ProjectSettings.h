// The development host's project configuration: command-line options, stored path forms and the reverse argument line.
#pragma once
#include "engine/base/Types.h"
#include <functional>
#include <string>
#include <vector>

// Paths are kept with "/" separators; inside the project folder they are stored with
// this placeholder and resolved against the folder when used, so that a record
// still means the same after the project folder moves.
constexpr const char* kProjectDirPlaceholder = "$(PROJDIR)";

class ProjectSettings {
public:
    enum DebuggerKind { kDebuggerNone = 0, kDebuggerLdt = 1, kDebuggerCodeIde = 2, kDebuggerStudio = 3 };

    // Option groups of buildArguments; kArgumentsAll selects every group.
    enum : unsigned {
        kArgWorkdir = 0x1,
        kArgEntry = 0x2,
        kArgWritablePath = 0x8,
        kArgResolution = 0x10,
        kArgScale = 0x20,
        kArgConsole = 0x40,
        kArgWriteDebugLog = 0x100,
        kArgPosition = 0x200,
        kArgDebugger = 0x400,
        kArgListen = 0x800,
        kArgSearchPath = 0x1000,
        kArgFirstSearchPath = 0x2000,
        kArgumentsAll = 0x3FFF,
    };

    // Every path of a default record is empty, so the normalising a construction
    // would run changes nothing; the record stays cheap to copy and construct.
    ProjectSettings() = default;

    // Applies command-line options; the first element is the program's own path.
    // Unusable options are logged unless reportProblems is false (a preliminary
    // parse whose list is parsed again later; it also leaves the language data
    // to that later parse).
    void parseArguments(const std::vector<std::string>& args, bool reportProblems = true);
    // Where the last parse found elements that are neither options nor their values,
    // in order (the program's own path left out): the start-up takes the first as the
    // project folder when no "-workdir" named one.
    const std::vector<size_t>& bareArgumentPositions() const { return _bareArguments; }
    // Whether the element at `position` of the last parse follows an option the host does
    // not know (and so may be that option's value).
    bool followsUnknownOption(size_t position) const;
    // With quotePaths false the folder and file values are left bare, for callers
    // that pass the list straight to exec rather than through a command line.
    std::vector<std::string> buildArguments(unsigned mask = kArgumentsAll, bool quotePaths = true) const;
    std::string buildArgumentLine(unsigned mask = kArgumentsAll) const;

    std::string projectDirectory() const { return _projectDir; }
    void setProjectDirectory(const std::string& dir);

    std::string scriptFile() const { return _scriptFile; }
    std::string resolvedScriptPath() const { return resolvePath(_scriptFile); }
    void setScriptFile(const std::string& file);

    std::string searchPathText() const { return _searchPathText; }
    void setSearchPathText(const std::string& text) { _searchPathText = text; }
    void addSearchPathText(const std::string& path);
    std::string expandedSearchPath() const;
    std::vector<std::string> splitSearchPathText() const;

    std::string writablePath() const { return _writablePath; }
    std::string resolvedWritablePath() const { return resolvePath(_writablePath); }
    void setWritablePath(const std::string& path);

    cc::Size frameSize() const { return _frameSize; }
    void setFrameSize(const cc::Size& size);
    void makeLandscape();
    void makePortrait();
    void swapFrameOrientation();
    bool isLandscapeFrame() const { return _frameSize.width > _frameSize.height; }
    bool isPortraitFrame() const { return _frameSize.height > _frameSize.width; }

    float frameScale() const { return _frameScale; }
    // Scales outside (0, kMaxFrameScale] are refused.
    static constexpr float kMaxFrameScale = 100.0f;
    void setFrameScale(float scale);

    bool isShowConsole() const { return _showConsole; }
    void setShowConsole(bool show) { _showConsole = show; }

    bool isReservedFlag() const { return _reservedFlag; }
    void setReservedFlag(bool flag) { _reservedFlag = flag; }

    bool isWriteDebugLog() const { return _writeDebugLog; }
    void setWriteDebugLog(bool write) { _writeDebugLog = write; }

    cc::Vec2 windowOffset() const { return _windowOffset; }
    void setWindowOffset(const cc::Vec2& offset) { _windowOffset = offset; }

    int debuggerKind() const { return _debuggerKind; }
    void setDebuggerKind(int kind) { _debuggerKind = kind; }

    bool isAppMenu() const { return _appMenu; }
    // No window even when a display is present.
    bool isHeadless() const { return _headless; }
    bool isResizeWindow() const { return _resizeWindow; }
    bool isRetinaDisplay() const { return _retinaDisplay; }

    std::string debugLogFilePath() const;
    void setDebugLogFileName(const std::string& name) { _debugLogFileName = name; }

    int consolePort() const { return _consolePort; }
    void setConsolePort(int port) { _consolePort = port; }
    int uploadPort() const { return _uploadPort; }
    void setUploadPort(int port) { _uploadPort = port; }

    const std::string& bindAddress() const { return _bindAddress; }
    void setBindAddress(const std::string& address) { _bindAddress = address; }

    const std::vector<std::string>& searchPaths() const { return _searchPaths; }
    void setSearchPaths(const std::vector<std::string>& paths) { _searchPaths = paths; }
    const std::vector<std::string>& firstSearchPaths() const { return _firstSearchPaths; }
    void setFirstSearchPaths(const std::vector<std::string>& paths) { _firstSearchPaths = paths; }

    // The game's own launch values; none of them is ever written by buildArguments.
    bool ignoreUserDefault() const { return _ignoreUserDefault; }
    bool ignoreNetConfig() const { return _ignoreNetConfig; }
    std::string account() const { return _account; }
    std::string password() const { return _password; }
    std::string socketAccountAddrPool() const { return _socketAccountAddrPool; }
    std::string httpNetConfigAddress() const { return _httpNetConfigAddress; }
    std::string subRoom() const { return _subRoom; }
    // Answers for the player's dialogs, in order ("-dialog-answer", repeatable).
    const std::vector<std::string>& dialogAnswers() const { return _dialogAnswers; }

    void normalizePaths();
    std::string resolvePath(const std::string& path) const;
    std::string toProjectRelativePath(const std::string& path) const;

    // True when the project folder and the writable folder exist and the script file exists.
    bool validate() const;
    void logSummary() const;
    void applyLanguageDataPath(const std::string& path);

private:
    std::string _projectDir;
    std::string _scriptFile;
    std::string _searchPathText;
    std::string _writablePath;
    cc::Size _frameSize{960, 640};
    float _frameScale = 1.0f;
    bool _showConsole = true;
    bool _reservedFlag = false;
    bool _writeDebugLog = true;
    cc::Vec2 _windowOffset{0, 0};
    int _debuggerKind = kDebuggerNone;
    bool _appMenu = true;
    bool _headless = false;
    bool _resizeWindow = false;
    bool _retinaDisplay = false;
    std::string _debugLogFileName = "debug.log";
    int _consolePort = 6010;
    int _uploadPort = 6020;
    std::string _bindAddress;
    std::vector<std::string> _searchPaths;
    std::vector<std::string> _firstSearchPaths;
    std::string _reservedText;
    bool _ignoreUserDefault = false;
    bool _ignoreNetConfig = false;
    std::string _account;
    std::string _password;
    std::string _socketAccountAddrPool;
    std::string _httpNetConfigAddress;
    std::string _subRoom;
    std::vector<std::string> _dialogAnswers;
    std::vector<size_t> _bareArguments;
    std::vector<size_t> _unknownOptions;
};

// A path is absolute when it starts with "/".
bool isAbsolutePath(const std::string& path);
// The path in double quotes; a trailing backslash is doubled so that it cannot
// escape the closing quote when the line is read with Windows quoting rules.
std::string quotePath(const std::string& path);
// Every "/" and "\" of the text becomes the separator: configs written on Windows
// use "\", which is read here as a folder separator.
void replacePathSeparators(std::string& text, const std::string& separator = "/");
// Pieces between separators, as a line reader with that delimiter yields them: a
// separator at the very end adds no empty piece, an empty text gives none.
std::vector<std::string> splitOnChar(const std::string& text, char separator);

// The argument list as one line fit for a log or a console: values of secret
// options ("-password") are replaced by "******".
std::string describeArguments(const std::vector<std::string>& args);

// Handles "-language-data-path": called with the file and whether it is a JSON
// (rather than binary) language file. Without an installed handler the option loads the
// file into the studio's JSON or binary localization manager and makes it the current one.
using LanguageDataHandler = std::function<void(const std::string& path, bool isJson)>;
void setLanguageDataHandler(LanguageDataHandler handler);

// The simulator's start-up in three steps, so that each can be run and tested on its own.
// 1. "config.json" of the project folder the command line names, copied into the settings.
void loadProjectSettings(ProjectSettings& settings, const std::vector<std::string>& args);
// 2. The command line over it. Without "-workdir", the first argument that is neither
//    an option nor an option's value is the project folder, wherever it stands, and
//    selects the Code IDE debugger; every other such argument is logged as unused.
void applyCommandLine(ProjectSettings& settings, const std::vector<std::string>& args);
// The position in `args` of the project folder given without "-workdir": the first
// non-empty element that is neither an option nor an option's value, when `parsed`
// (the settings `args` were parsed into) names no folder; 0 when there is none.
size_t projectFolderPosition(const ProjectSettings& parsed, const std::vector<std::string>& args);
// 3. The game's launch values handed to the launch settings that Lua reads.
void storeLaunchSettings(const ProjectSettings& settings);
