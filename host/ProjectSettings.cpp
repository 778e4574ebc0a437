// The development host's project configuration: command-line options, stored path forms and the reverse argument line.
//
// Arguments arrive as the UTF-8 bytes the process was given; no narrowing of
// wide characters takes place here, so non-ASCII folders and names survive.
#include "host/ProjectSettings.h"
#include "engine/studio/Localization.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "host/ConfigJsonReader.h"
#include "host/LaunchSettings.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

// Prefix of every path stored relative to the project folder, held as a std::string so that its
// size and concatenation are at hand. toProjectRelativePath puts it in front; resolvePath and
// expandedSearchPath replace it with the folder.
const std::string kPlaceholder = kProjectDirPlaceholder;
// describeArguments masks the element that follows an option listed here, so a new option with a
// confidential value needs an entry here as well as its row in parseArguments.
const char* const kSecretOptions[] = {"-password"};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Reads a number the way atoi does (leading blanks, digits up to the first other
// character, 0 when none), but saturates instead of overflowing.
int readInt(const char* text) {
    // Where long is 32 bits, strtol itself stops at the limits; where it is wider, the two checks
    // below do the clamping before the cast. "960abc" gives 960 and "abc" gives 0.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// A float truncated to an integer as text; out-of-range values are clamped rather than undefined.
std::string truncatedText(float value) {
    // The comparison is negated so that NaN, for which every ordering test is false, also lands
    // here and comes out as 0 instead of reaching the cast.
    if (!(value > static_cast<float>(INT_MIN))) return std::to_string(value != value ? 0 : INT_MIN);
    // INT_MAX as a float rounds up to 2147483648, so any value strictly below it fits an int.
    if (!(value < static_cast<float>(INT_MAX))) return std::to_string(INT_MAX);
    return std::to_string(static_cast<int>(value));
}

// The whole argument has to match; an option written as one word with its value would not be
// recognised.
bool isSecretOption(const std::string& option) {
    for (const char* secret : kSecretOptions)
        if (option == secret) return true;
    return false;
}

std::string appendSeparator(std::string path) {
    // An empty path stays empty: a lone "/" would turn an unset path into the absolute root
    // folder.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

LanguageDataHandler& languageDataHandler() {
    // One handler for the whole process, created on first use. It is returned by reference so that
    // setLanguageDataHandler replaces the same object applyLanguageDataPath later calls; storing
    // an empty function brings back the built-in loading.
    static LanguageDataHandler handler;
    return handler;
}

} // namespace

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string quotePath(const std::string& path) {
    std::string quoted = "\"" + path;
    if (!path.empty() && path.back() == '\\') quoted += '\\';
    return quoted + "\"";
}

void replacePathSeparators(std::string& text, const std::string& separator) {
    // The result is built apart from the input because the separator may be longer than the single
    // character it replaces, or empty.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/' || c == '\\')
            out += separator;
        else
            out += c;
    }
    text.swap(out);
}

std::vector<std::string> splitOnChar(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Testing start against the size is what drops a trailing empty piece: for "a;b;" start ends
    // at 4, the size, after "a" and "b". Empty pieces at the front or in the middle are kept, so
    // ";a" gives "" and "a".
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string describeArguments(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!line.empty()) line += ' ';
        // The option name stays visible and only its value is hidden: "-password", "x" becomes
        // "-password ******". The mask has a fixed length, so it does not reveal the length of the
        // value.
        bool secretValue = i > 0 && isSecretOption(args[i - 1]);
        line += secretValue ? "******" : args[i];
    }
    return line;
}

// Affects later "-language-data-path" options only, so it has to be installed before the full
// parse of the command line.
void setLanguageDataHandler(LanguageDataHandler handler) { languageDataHandler() = std::move(handler); }

// --- paths -------------------------------------------------------------------

void ProjectSettings::setProjectDirectory(const std::string& dir) {
    // The other stored paths are normalised again against the new folder. With "-entry
    // /g/src/main.lua" ahead of "-workdir /g", the script is kept absolute at first and becomes
    // "$(PROJDIR)/src/main.lua" here, so the order of the options does not matter.
    _projectDir = dir;
    normalizePaths();
}

void ProjectSettings::setScriptFile(const std::string& file) {
    // A relative name gets the placeholder even while no project folder is set; it resolves once
    // the folder is known.
    _scriptFile = file;
    normalizePaths();
}

void ProjectSettings::setWritablePath(const std::string& path) {
    _writablePath = path;
    normalizePaths();
}

void ProjectSettings::addSearchPathText(const std::string& path) {
    if (path.empty()) return;
    if (!_searchPathText.empty()) _searchPathText += ';';
    _searchPathText += path;
    normalizePaths();
}

std::vector<std::string> ProjectSettings::splitSearchPathText() const {
    std::vector<std::string> pieces;
    for (auto& piece : splitOnChar(_searchPathText, ';'))
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

void ProjectSettings::normalizePaths() {
    // Separators come first, because isAbsolutePath and the prefix tests further down recognise
    // only "/". The method runs after nearly every path change, so each step must leave an already
    // normalised value as it is.
    replacePathSeparators(_projectDir);
    replacePathSeparators(_scriptFile);
    replacePathSeparators(_writablePath);
    replacePathSeparators(_searchPathText);

    if (!_projectDir.empty()) {
        // The closing "/" makes the later prefix test stop at a folder boundary: "/a/game/" does
        // not match "/a/game2/x", while "/a/game" would.
        _projectDir = appendSeparator(_projectDir);
        // An unset writable path becomes the project folder. It is then stored as "$(PROJDIR)/",
        // so it follows the folder if that is changed later.
        if (_writablePath.empty()) _writablePath = _projectDir;
    }
    _writablePath = appendSeparator(_writablePath);

    // Done after the folder has its final form, since the conversion compares against it. With the
    // folder "/g/", "/g/save/" becomes "$(PROJDIR)/save/".
    _writablePath = toProjectRelativePath(_writablePath);
    _scriptFile = toProjectRelativePath(_scriptFile);

    // The list is rebuilt piece by piece because each entry may be absolute, relative or already
    // in placeholder form.
    std::string text;
    for (auto& piece : splitSearchPathText()) {
        if (!text.empty()) text += ';';
        text += toProjectRelativePath(piece);
    }
    _searchPathText = text;
}

std::string ProjectSettings::toProjectRelativePath(const std::string& path) const {
    // An unset path stays unset: a placeholder alone would later resolve to the
    // project folder and pose as a script file or writable folder nobody chose.
    if (path.empty()) return path;
    if (isAbsolutePath(path)) {
        // Only the part behind the folder is kept. An absolute path outside the folder, or any
        // absolute path while no folder is set, is stored unchanged.
        if (!_projectDir.empty() && startsWith(path, _projectDir))
            return kPlaceholder + "/" + path.substr(_projectDir.size());
        return path;
    }
    // Already in stored form: without this return, each further normalizePaths would add another
    // placeholder.
    if (startsWith(path, kPlaceholder)) return path;
    return kPlaceholder + "/" + path;
}

std::string ProjectSettings::resolvePath(const std::string& path) const {
    if (isAbsolutePath(path)) return path;
    // An unset path resolves to the project folder itself, so callers that must tell "unset" apart
    // have to look at the stored value.
    if (path.empty()) return _projectDir;
    if (startsWith(path, kPlaceholder)) {
        std::string rest = path.substr(kPlaceholder.size());
        // The folder normally ends with "/", and so does the placeholder part of the stored form;
        // one of the two is dropped. With the folder "/g/", "$(PROJDIR)/src/a.lua" gives
        // "/g/src/a.lua" and not "/g//src/a.lua".
        if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
        return _projectDir + rest;
    }
    return path;
}

std::string ProjectSettings::expandedSearchPath() const {
    std::string text;
    // pos marks how much of the stored text has been copied. Replacing in the raw text handles all
    // entries in one pass: with the folder "/g/", "$(PROJDIR)/src;/lib" becomes "/g/src;/lib;".
    size_t pos = 0;
    for (;;) {
        size_t found = _searchPathText.find(kPlaceholder, pos);
        if (found == std::string::npos) break;
        text.append(_searchPathText, pos, found - pos);
        text += _projectDir;
        pos = found + kPlaceholder.size();
        // The stored form is placeholder + "/" + rest and the folder ends with "/":
        // keep one separator, as resolvePath does.
        bool folderEndsWithSeparator = !_projectDir.empty() && _projectDir.back() == '/';
        if (folderEndsWithSeparator && pos < _searchPathText.size() &&
            (_searchPathText[pos] == '/' || _searchPathText[pos] == '\\'))
            ++pos;
    }
    // Copies what follows the last placeholder, or the whole text when there was none.
    text.append(_searchPathText, pos, std::string::npos);
    // The result ends with ";" in every case, so a caller can append further entries directly; an
    // empty list gives just ";".
    if (text.empty() || text.back() != ';') text += ';';
    // setSearchPathText stores its text without normalising it, so backslashes can still be
    // present at this point.
    replacePathSeparators(text);
    return text;
}

std::string ProjectSettings::debugLogFilePath() const {
    if (isAbsolutePath(_debugLogFileName)) return _debugLogFileName;
    return _projectDir + _debugLogFileName;
}

// --- frame -------------------------------------------------------------------

void ProjectSettings::setFrameSize(const cc::Size& size) {
    // A size with a zero, negative or NaN side is refused as a whole and the previous size stays.
    if (size.width > 0 && size.height > 0) _frameSize = size;
}

void ProjectSettings::makeLandscape() {
    // A square frame is swapped too, which changes nothing.
    if (_frameSize.width <= _frameSize.height) swapFrameOrientation();
}

void ProjectSettings::makePortrait() {
    if (_frameSize.width > _frameSize.height) swapFrameOrientation();
}

void ProjectSettings::swapFrameOrientation() { std::swap(_frameSize.width, _frameSize.height); }

void ProjectSettings::setFrameScale(float scale) {
    // NaN fails both comparisons and is refused along with the out-of-range values.
    if (scale > 0 && scale <= kMaxFrameScale) _frameScale = scale;
}

// --- command line ------------------------------------------------------------

void ProjectSettings::parseArguments(const std::vector<std::string>& args, bool reportProblems) {
    using Apply = void (*)(ProjectSettings&, const std::string& value, bool report);
    // The appliers are plain function pointers: the lambdas capture nothing, so the table can be
    // static and gets the settings object as a parameter. Being defined inside a member function,
    // they may write private fields directly.
    struct Option {
        const char* name;
        bool takesValue;
        Apply apply;
    };
    // A new option needs only a row here. takesValue decides whether the loop below consumes the
    // next element, so a wrong value there shifts the meaning of everything after it.
    static const Option options[] = {
        {"-workdir", true, [](ProjectSettings& s, const std::string& v, bool) { s.setProjectDirectory(v); }},
        {"-writable-path", true, [](ProjectSettings& s, const std::string& v, bool) { s.setWritablePath(v); }},
        {"-entry", true, [](ProjectSettings& s, const std::string& v, bool) { s.setScriptFile(v); }},
        {"-landscape", false, [](ProjectSettings& s, const std::string&, bool) { s.setFrameSize({960, 640}); }},
        {"-portrait", false, [](ProjectSettings& s, const std::string&, bool) { s.setFrameSize({640, 960}); }},
        {"-resolution", true,
         [](ProjectSettings& s, const std::string& v, bool report) {
             // "960x640" splits at position 3 into 960 and 640. "x640" is refused for its missing
             // width, and "960x" because readInt gives 0 for the empty height.
             size_t x = v.find('x');
             int width = 0, height = 0;
             if (x != std::string::npos && x != 0) {
                 width = readInt(v.substr(0, x).c_str());
                 height = readInt(v.c_str() + x + 1);
             }
             if (width > 0 && height > 0)
                 s.setFrameSize({static_cast<float>(width), static_cast<float>(height)});
             else if (report)
                 cc::log("ProjectSettings: -resolution \"%s\" is not WIDTHxHEIGHT with both sides above 0; ignored",
                         v.c_str());
         }},
        {"-scale", true,
         [](ProjectSettings& s, const std::string& v, bool report) {
             // Checked as a double: "1e39" or "inf" must not become an infinite float.
             double scale = std::atof(v.c_str());
             // atof gives 0 for text without a number, so such text is refused by the same test.
             if (scale > 0 && scale <= ProjectSettings::kMaxFrameScale)
                 s.setFrameScale(static_cast<float>(scale));
             else if (report)
                 cc::log("ProjectSettings: -scale \"%s\" is not a number above 0 and at most %g; ignored", v.c_str(),
                         static_cast<double>(ProjectSettings::kMaxFrameScale));
         }},
        {"-write-debug-log", true,
         [](ProjectSettings& s, const std::string& v, bool) {
             // Naming a log file also switches logging on, overriding a config.json that had
             // switched it off.
             s.setDebugLogFileName(v);
             s.setWriteDebugLog(true);
         }},
        {"-console", true, [](ProjectSettings& s, const std::string& v, bool) { s.setShowConsole(v == "enable"); }},
        {"-position", true,
         [](ProjectSettings& s, const std::string& v, bool report) {
             // Unlike the resolution, zero and negative numbers are accepted: "-50,20" gives an
             // offset of -50 and 20. A missing second number reads as 0.
             size_t comma = v.find(',');
             if (comma != std::string::npos && comma != 0) {
                 s.setWindowOffset({static_cast<float>(readInt(v.substr(0, comma).c_str())),
                                    static_cast<float>(readInt(v.c_str() + comma + 1))});
             } else if (report) {
                 cc::log("ProjectSettings: -position \"%s\" is not X,Y; ignored", v.c_str());
             }
         }},
        {"-debugger", true,
         [](ProjectSettings& s, const std::string& v, bool report) {
             // An unrecognised name leaves the kind as it was.
             if (v == "codeide")
                 s.setDebuggerKind(kDebuggerCodeIde);
             else if (v == "studio")
                 s.setDebuggerKind(kDebuggerStudio);
             else if (report)
                 cc::log("ProjectSettings: -debugger \"%s\" is neither codeide nor studio; ignored", v.c_str());
         }},
        {"-app-menu", false, [](ProjectSettings& s, const std::string&, bool) { s._appMenu = true; }},
        {"-headless", false, [](ProjectSettings& s, const std::string&, bool) { s._headless = true; }},
        {"-resize-window", false, [](ProjectSettings& s, const std::string&, bool) { s._resizeWindow = true; }},
        {"-retina-display", false, [](ProjectSettings& s, const std::string&, bool) { s._retinaDisplay = true; }},
        // The port option was never finished: it takes no value, so the element
        // after it is looked at as an option of its own, and skipped when it is none
        // (the loop below): a port number is never taken for the project folder.
        {"-port", false,
         [](ProjectSettings&, const std::string&, bool report) {
             if (report) cc::log("TODO:");
         }},
        {"-listen", true, [](ProjectSettings& s, const std::string& v, bool) { s.setBindAddress(v); }},
        {"-search-path", true,
         [](ProjectSettings& s, const std::string& v, bool) { s.setSearchPaths(splitOnChar(v, ';')); }},
        {"-first-search-path", true,
         [](ProjectSettings& s, const std::string& v, bool) { s.setFirstSearchPaths(splitOnChar(v, ';')); }},
        // Handed over by the full parse only: the preliminary one would hand it (and report it) twice.
        {"-language-data-path", true,
         [](ProjectSettings& s, const std::string& v, bool report) {
             if (report) s.applyLanguageDataPath(v);
         }},
        {"-isIgnoreUserDefault", true,
         [](ProjectSettings& s, const std::string& v, bool) { s._ignoreUserDefault = v == "true"; }},
        {"-isIgnoreNetConfig", true,
         [](ProjectSettings& s, const std::string& v, bool) { s._ignoreNetConfig = v == "true"; }},
        {"-account", true, [](ProjectSettings& s, const std::string& v, bool) { s._account = v; }},
        {"-password", true, [](ProjectSettings& s, const std::string& v, bool) { s._password = v; }},
        {"-socketAccountAddrPool", true,
         [](ProjectSettings& s, const std::string& v, bool) { s._socketAccountAddrPool = v; }},
        {"-httpNetConfigAddress", true,
         [](ProjectSettings& s, const std::string& v, bool) { s._httpNetConfigAddress = v; }},
        {"-subRoom", true, [](ProjectSettings& s, const std::string& v, bool) { s._subRoom = v; }},
        {"-dialog-answer", true, [](ProjectSettings& s, const std::string& v, bool) { s._dialogAnswers.push_back(v); }},
    };

    static const std::string noValue;
    // Only these two lists start afresh. All other settings keep what they held, which is how the
    // command line is laid over the values from config.json. "-dialog-answer" appends, so parsing
    // one list twice into the same object would double the answers.
    _bareArguments.clear();
    _unknownOptions.clear();
    // 0 can stand for "none" because element 0 is the program's own path.
    size_t afterPort = 0; // the element after "-port", when one came
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Option* option = nullptr;
        for (const Option& candidate : options) {
            if (arg == candidate.name) {
                option = &candidate;
                break;
            }
        }
        // Reached only when the element is no known option. In "-port -landscape" the second word
        // therefore still takes effect, while in "-port 6000" the number is skipped and never
        // enters the bare arguments.
        if (!option && i > 0 && i == afterPort) {
            if (reportProblems) cc::log("ProjectSettings: \"%s\" after -port is not used; ignored", arg.c_str());
            continue;
        }
        if (!option) {
            // Element 0 is the program; bare words are values of nothing (the
            // start-up takes the first as the project folder).
            if (i > 0 && startsWith(arg, "-")) {
                if (reportProblems) cc::log("ProjectSettings: unknown option %s ignored", arg.c_str());
                _unknownOptions.push_back(i);
            } else if (i > 0) {
                _bareArguments.push_back(i);
            }
            continue;
        }
        if (!option->takesValue) {
            option->apply(*this, noValue, reportProblems);
            if (arg == "-port") afterPort = i + 1;
            continue;
        }
        // The option is the last element, so returning skips nothing.
        if (i + 1 >= args.size()) {
            if (reportProblems) cc::log("ProjectSettings: option %s has no value; ignored", arg.c_str());
            return;
        }
        // The next element is taken as the value whatever it looks like: "-entry -landscape" names
        // a script called "-landscape". Advancing i keeps it from being examined as an option.
        option->apply(*this, args[++i], reportProblems);
    }
}

std::vector<std::string> ProjectSettings::buildArguments(unsigned mask, bool quotePaths) const {
    auto quoted = [quotePaths](const std::string& path) { return quotePaths ? quotePath(path) : path; };
    auto pathList = [&](const std::vector<std::string>& paths) {
        std::string text;
        // Each path is quoted on its own and followed by ";". The last semicolon is harmless when
        // the list is read back, as splitOnChar adds no empty piece for it.
        for (auto& path : paths) text += quoted(path) + ";";
        return text;
    };

    std::vector<std::string> args;
    // Option and value become two separate elements, the shape parseArguments expects.
    auto add = [&args](std::string option, std::string value) {
        args.push_back(std::move(option));
        args.push_back(std::move(value));
    };

    if ((mask & kArgWorkdir) && !_projectDir.empty()) add("-workdir", quoted(_projectDir));
    // Paths are written in resolved form, so the receiver does not have to know the placeholder.
    std::string script = resolvedScriptPath();
    if ((mask & kArgEntry) && !script.empty()) add("-entry", quoted(script));
    std::string writable = resolvedWritablePath();
    if ((mask & kArgWritablePath) && !writable.empty()) add("-writable-path", quoted(writable));
    if (mask & kArgResolution)
        add("-resolution", truncatedText(_frameSize.width) + "x" + truncatedText(_frameSize.height));
    if ((mask & kArgScale) && _frameScale < 1.0f) {
        std::ostringstream scale;
        // The precision counts significant digits here, not decimals: 0.666 is written as 0.67 and
        // 0.0512 as 0.051.
        scale.precision(2);
        scale << _frameScale;
        add("-scale", scale.str());
    }
    if ((mask & kArgWriteDebugLog) && _writeDebugLog) add("-write-debug-log", debugLogFilePath());
    if (mask & kArgConsole) add("-console", _showConsole ? "enable" : "disable");
    if ((mask & kArgPosition) && _windowOffset.x != 0 && _windowOffset.y != 0)
        add("-position", truncatedText(_windowOffset.x) + "," + truncatedText(_windowOffset.y));
    // The other debugger kinds have no word that "-debugger" would accept, so nothing is written
    // for them.
    if ((mask & kArgDebugger) && (_debuggerKind == kDebuggerCodeIde || _debuggerKind == kDebuggerStudio))
        add("-debugger", _debuggerKind == kDebuggerCodeIde ? "codeide" : "studio");
    if ((mask & kArgListen) && !_bindAddress.empty()) add("-listen", _bindAddress);
    if ((mask & kArgSearchPath) && !_searchPaths.empty()) add("-search-path", pathList(_searchPaths));
    if ((mask & kArgFirstSearchPath) && !_firstSearchPaths.empty())
        add("-first-search-path", pathList(_firstSearchPaths));
    return args;
}

std::string ProjectSettings::buildArgumentLine(unsigned mask) const {
    std::string line;
    // Uses the quoting default of buildArguments, so a folder with spaces stays one argument after
    // the join.
    for (auto& arg : buildArguments(mask)) {
        if (!line.empty()) line += ' ';
        line += arg;
    }
    return line;
}

// --- checks and reports --------------------------------------------------------

bool ProjectSettings::validate() const {
    auto* fileUtils = cc::FileUtils::getInstance();
    // The writable path and the script are tested in resolved form, because a path with the
    // placeholder does not exist on disk. The first failed test ends the check.
    return fileUtils->isDirectoryExist(_projectDir) && fileUtils->isDirectoryExist(resolvedWritablePath()) &&
           fileUtils->isFileExist(resolvedScriptPath());
}

// Paths appear in their stored form, so the placeholder can show up in the log. The game's launch
// values, the password among them, are not printed; keep it so when adding lines.
void ProjectSettings::logSummary() const {
    cc::log("Project Config:");
    cc::log("    project dir: %s", _projectDir.c_str());
    cc::log("    writable path: %s", _writablePath.empty() ? "-" : _writablePath.c_str());
    cc::log("    script file: %s", _scriptFile.c_str());
    cc::log("    frame size: %0.0f x %0.0f", _frameSize.width, _frameSize.height);
    cc::log("    frame scale: %0.2f", _frameScale);
    cc::log("    show console: %s", _showConsole ? "YES" : "NO");
    // Kept in a named string so that the pointer handed to the log call stays valid.
    std::string logPath = _writeDebugLog ? debugLogFilePath() : "";
    cc::log("    write debug log: %s (%s)", _writeDebugLog ? logPath.c_str() : "NO", logPath.c_str());
    cc::log("    listen: %s", _bindAddress.c_str());
    cc::log("    Config file path: %s", ConfigJsonReader::getInstance()->configFilePath().c_str());
    switch (_debuggerKind) {
    case kDebuggerLdt: cc::log("    debugger: Eclipse LDT"); break;
    case kDebuggerCodeIde: cc::log("    debugger: Code IDE"); break;
    case kDebuggerStudio: cc::log("    debugger: Studio"); break;
    // Also covers numbers outside the enum, since setDebuggerKind takes any int.
    default: cc::log("    debugger: none"); break;
    }
    cc::log("    add searching path:");
    for (auto& path : _searchPaths) cc::log("        %s", path.c_str());
    cc::log("\n\n");
}

void ProjectSettings::applyLanguageDataPath(const std::string& path) {
    const std::string json = ".json";
    // The size test comes first because the subtraction would wrap around for a path shorter than
    // the five characters of ".json". Case matters: a name ending in ".JSON" counts as binary.
    bool isJson = path.size() >= json.size() && path.compare(path.size() - json.size(), json.size(), json) == 0;
    auto& handler = languageDataHandler();
    // An installed handler replaces the built-in loading entirely.
    if (handler) {
        handler(path, isJson);
        return;
    }
    using namespace cc::studio;
    // The cast gives both branches a common type; the two managers are different classes, and the
    // conditional would not compile without it.
    LocalizationManager* manager = isJson ? static_cast<LocalizationManager*>(JsonLocalizationManager::getInstance())
                                          : BinLocalizationManager::getInstance();
    manager->loadLanguageData(path);
    LocalizationHelper::setCurrentManager(manager, !isJson);
}

bool ProjectSettings::followsUnknownOption(size_t position) const {
    // The test for 0 keeps position - 1 from wrapping around to a huge index.
    return position > 0 && std::find(_unknownOptions.begin(), _unknownOptions.end(), position - 1) != _unknownOptions.end();
}

// --- start-up ----------------------------------------------------------------

size_t projectFolderPosition(const ProjectSettings& parsed, const std::vector<std::string>& args) {
    // A folder named by "-workdir" wins over any bare word. Otherwise, for "sim -scale 0.5 /g
    // -landscape", 0.5 is consumed as a value, the bare list holds only position 3, and 3 is
    // returned.
    if (!parsed.projectDirectory().empty()) return 0;
    for (size_t position : parsed.bareArgumentPositions())
        if (position < args.size() && !args[position].empty()) return position;
    return 0;
}

void loadProjectSettings(ProjectSettings& settings, const std::vector<std::string>& args) {
    // A scratch object that serves only to find the folder. Parsing into the caller's settings
    // here would let the config values below overwrite command-line options. The folder itself
    // reaches the caller's settings only in applyCommandLine.
    ProjectSettings located;
    // The full parse follows in applyCommandLine; its problems are reported there.
    located.parseArguments(args, false);
    // The folder's config.json is read however the folder was named: "-workdir DIR",
    // or DIR alone, before, after or between the options.
    if (size_t folder = projectFolderPosition(located, args)) located.setProjectDirectory(args[folder]);
    cc::FileUtils::getInstance()->setDefaultResourceRootPath(located.projectDirectory());

    ConfigJsonReader* config = ConfigJsonReader::getInstance();
    // normalizePaths has given the folder its trailing "/", so the file name can be appended
    // directly. Without a folder this is "config.json" relative to the working directory.
    config->readFile(located.projectDirectory() + "config.json");

    settings.setConsolePort(config->consolePort());
    settings.setUploadPort(config->uploadPort());
    // The size has to be set before the orientation, which swaps whatever size is current: a 640 x
    // 960 view with landscape chosen becomes 960 x 640.
    settings.setFrameSize(config->initViewSize());
    settings.setShowConsole(config->consoleShown());
    settings.setWriteDebugLog(config->debugLogToFile());
    if (config->landscape())
        settings.makeLandscape();
    else
        settings.makePortrait();
    settings.setScriptFile(config->entryFile());
}

void applyCommandLine(ProjectSettings& settings, const std::vector<std::string>& args) {
    // Has to run after loadProjectSettings, whose values would otherwise replace the ones given on
    // the command line.
    settings.parseArguments(args);
    // Determined before the folder is set below: once the settings name a folder, the function
    // returns 0 and the chosen argument would be logged as unused.
    const size_t folder = projectFolderPosition(settings, args);
    for (size_t position : settings.bareArgumentPositions()) {
        // When folder is 0 nothing is skipped, since bare positions start at 1.
        if (position == folder) continue;
        // What follows an option the host does not know may be that option's value, and a
        // mistyped "-password" has a secret behind it: such a value is named by its place only.
        if (settings.followsUnknownOption(position))
            cc::log("ProjectSettings: the argument after \"%s\" is not used; ignored", args[position - 1].c_str());
        else
            cc::log("ProjectSettings: argument \"%s\" is not used; ignored", args[position].c_str());
    }
    // Runs after the parse, so the debugger kind set here replaces one given with "-debugger".
    // With "sim -debugger studio /g" the result is the Code IDE kind.
    if (folder) {
        settings.setProjectDirectory(args[folder]);
        settings.setDebuggerKind(ProjectSettings::kDebuggerCodeIde);
    }
}

// Copies the values as they stand at the call, so it belongs after applyCommandLine; later changes
// to the settings do not pass through by themselves.
void storeLaunchSettings(const ProjectSettings& settings) {
    LaunchSettings::setIgnoreUserDefault(settings.ignoreUserDefault());
    LaunchSettings::setIgnoreNetConfig(settings.ignoreNetConfig());
    LaunchSettings::setAccount(settings.account());
    LaunchSettings::setPassword(settings.password());
    LaunchSettings::setAccountSocketAddrPool(settings.socketAccountAddrPool());
    LaunchSettings::setHttpNetConfigAddress(settings.httpNetConfigAddress());
    LaunchSettings::setSubRoomJson(settings.subRoom());
}
