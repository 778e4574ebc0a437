// Start-up of the simulator and its window procedure.
#include "host/SimulatorWin.h"
#include "host/DesktopView.h"
#include "engine/scene/Device.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "host/AppDelegate.h"
#include "host/AppEvent.h"
#include "host/ConfigJsonReader.h"
#include "host/DebugLogChannel.h"
#include "host/DevMenus.h"
#include "host/NativeCallbackBridge.h"
#include "host/WindowDialogs.h"
#include "host/X11Window.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include "runtime/PlayerWin.h"
#include "runtime/ConsoleCommand.h"
#include "runtime/RuntimeEngine.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

namespace {
SimulatorWin* s_instance = nullptr;
constexpr int kAboutCommand = 32778;
// A headless screen, or one that tells nothing, counts as the standard 96 pixels per inch.
constexpr int kDefaultPixelsPerInch = 96;
} // namespace

SimulatorWin* SimulatorWin::getInstance() {
    if (!s_instance) s_instance = new SimulatorWin();
    return s_instance;
}

void SimulatorWin::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

SimulatorWin::SimulatorWin() : _spawner(platform::spawnProcess) {}

SimulatorWin::~SimulatorWin() {
    platform::removeExitStep(_exitStep);
    // The menus' listeners point at this simulator's settings and menu items.
    cc::EventDispatcher* dispatcher = cc::Director::getInstance()->getEventDispatcher();
    for (cc::EventListener* listener : _menuListeners) {
        dispatcher->removeEventListener(listener);
        listener->release();
    }
    if (_windowDialogs && platform::dialogPresenter() == _windowDialogs.get()) platform::setDialogPresenter(nullptr);
    _windowDialogs.reset();
    _app.reset(); // lines logged while the delegate shuts down still reach the debug log
    closeDebugLog();
    player::PlayerProtocol::purgeInstance();
}

void SimulatorWin::closeDebugLog() {
    _debugLogChannel.reset();
    if (_debugLogObserver) cc::removeLogObserver(_debugLogObserver);
    _debugLogObserver = 0;
    _debugLog.close();
}

std::string SimulatorWin::getExecutableDirectory() { return platform::executableDirectory(); }

float SimulatorWin::dpiScaleFor(int ppi) {
    if (ppi >= 192) return 2.0f;
    if (ppi >= 144) return 1.5f;
    if (ppi >= 120) return 1.25f;
    return 1.0f;
}

// The working directory becomes the project folder during start-up, so a
// relative project folder on the command line ("-workdir DIR", or DIR wherever it
// stands among the options) is made absolute first.
static std::vector<std::string> withAbsoluteProjectFolder(std::vector<std::string> args) {
    auto absolute = [](const std::string& dir) {
        if (dir.empty() || dir[0] == '/' || dir[0] == '-') return dir;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) return dir;
        std::string joined = std::string(cwd) + "/" + dir;
        char resolved[PATH_MAX];
        return realpath(joined.c_str(), resolved) ? std::string(resolved) : joined;
    };
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "-workdir") args[i + 1] = absolute(args[i + 1]);
    ProjectSettings parsed;
    parsed.parseArguments(args, false);
    if (size_t folder = projectFolderPosition(parsed, args)) args[folder] = absolute(args[folder]);
    return args;
}

int SimulatorWin::startSimulator(const std::vector<std::string>& rawArgs) {
    const std::vector<std::string> args = withAbsoluteProjectFolder(rawArgs);
    loadProjectSettings(_settings, args);
    applyCommandLine(_settings, args);
    auto* delegate = new AppDelegate();
    _app.reset(delegate);
    // A restart drops every listener; the menus' ones stay with the simulator.
    _app->setRestartHandler([this] {
        cc::EventDispatcher* dispatcher = cc::Director::getInstance()->getEventDispatcher();
        for (cc::EventListener* listener : _menuListeners) dispatcher->addEventListenerWithFixedPriority(listener, 1);
    });
    // The game's writable path first: the runtime's upload folder lies below it and is fixed
    // when the runtime's file server is made (by setProjectSettings).
    cc::FileUtils* files = cc::FileUtils::getInstance();
    std::string writable = _settings.resolvedWritablePath();
    if (!writable.empty()) files->setWritablePath(writable);
    RuntimeEngine::getInstance()->setProjectSettings(_settings);
    // Added first, so run last of the exit steps: what the other steps log still reaches the debug log.
    if (!_exitStep) _exitStep = platform::addExitStep([this] {
        if (auto* app = dynamic_cast<AppDelegate*>(_app.get())) app->endServices();
        closeDebugLog();
    });
    installConsoleDebugServices();

    if (_settings.isWriteDebugLog()) {
        const std::string logPath = _settings.debugLogFilePath();
        std::string why;
        // The debug log receives what the console shows.
        if (_debugLog.open(logPath, &why)) {
            _debugLogObserver = cc::addLogObserver([this](const std::string& line) { writeDebugLogLine(line + "\n"); });
            // Other programs append their text through a socket only this user can reach.
            _debugLogChannel.reset(new DebugLogChannel());
            if (_debugLogChannel->open(DebugLogChannel::defaultPath(static_cast<int>(getpid())),
                                       [this](const std::string& text) { writeDebugLogLine(text); }))
                // Told in the debug log only: the socket's place is fixed (docs/window.md).
                writeDebugLogLine("debug log: other programs append text through " + _debugLogChannel->path() + "\n");
            else
                _debugLogChannel.reset();
        } else
            cc::log("cannot open the debug log %s (%s); it is not written", logPath.c_str(), why.c_str());
    }

    const std::string projectDir = _settings.projectDirectory();
    if (!projectDir.empty() && chdir(projectDir.c_str()) != 0)
        cc::log("cannot enter the project folder %s", projectDir.c_str());
    files->setDefaultResourceRootPath(projectDir);

    const char* display = std::getenv("DISPLAY");
    const bool windowed = !_settings.isHeadless() && display && *display;
    // Held until the window's own connection is open (see X11Connection).
    std::unique_ptr<X11Connection> screen;
    if (windowed) screen.reset(new X11Connection(display));
    int pixelsPerInch = screen ? screen->pixelsPerInch() : 0;
    if (pixelsPerInch <= 0) pixelsPerInch = kDefaultPixelsPerInch;
    cc::Device::setDPI(pixelsPerInch);
    float dpiScale = dpiScaleFor(pixelsPerInch);
    cc::Size frame = _settings.frameSize();
    float zoom = 1.0f;
    if (_settings.isRetinaDisplay())
        frame = cc::Size(frame.width * dpiScale, frame.height * dpiScale);
    else
        zoom = dpiScale;
    ConfigJsonReader::getInstance()->setInitViewSize(frame);
    std::string title = ConfigJsonReader::getInstance()->viewName();

    _app->setupGLContextAttributes();
    const cc::Rect viewRect(0, 0, frame.width, frame.height);
    cc::GLViewImpl* view = nullptr;
    if (windowed) {
        // "-resize-window" lets the user resize the window by hand: the zoom follows it.
        DesktopView* desktop = DesktopView::open(title, viewRect, zoom, _settings.isResizeWindow());
        if (desktop && desktop->overlay()) {
            // Without a dialog toolkit, dialogs are drawn in the window.
            _windowDialogs.reset(new WindowDialogs(desktop));
            platform::setDialogPresenter(_windowDialogs.get());
        }
        view = desktop;
    }
    // A failed start shows itself in a window; headless, it ends the run with its status.
    delegate->setStartErrorsShown(view != nullptr);
    screen.reset();
    if (!view) {
        view = cc::GLViewImpl::createWithRect(title, viewRect, zoom, false);
        // Headless, the frames are drawn on an offscreen context of the frame's size.
        // HOST_OFFSCREEN_GL=0 keeps the record-only view (fixtures of that path).
        const char* offscreen = std::getenv("HOST_OFFSCREEN_GL");
        if (offscreen && std::string(offscreen) == "0")
            cc::log("view: offscreen drawing is switched off (HOST_OFFSCREEN_GL=0); drawing is recorded only");
        else if (!view->openOffscreenContext())
            cc::log("view: no GL context could be made; drawing is recorded only");
    }
    _window = view;
    player::PlayerWin::createForWindow(view);
    if (!_settings.dialogAnswers().empty()) platform::setScriptedDialogAnswers(_settings.dialogAnswers());

    cc::Director* director = cc::Director::getInstance();
    director->setOpenGLView(view);
    director->setAnimationInterval(1.0f / 60);
    if (!projectDir.empty()) applyFrameZoom(_settings.frameScale());

    cc::Vec2 offset = _settings.windowOffset();
    if (offset.x != 0 && offset.y != 0) view->setWindowPosition(static_cast<int>(offset.x), static_cast<int>(offset.y));

    files->addSearchPath(getExecutableDirectory(), false);
    files->setPopupNotify(false);
    _settings.logSummary();

    view->setWindowEventHandler([this](const cc::WindowEvent& e) { windowProcedure(e); });
    if (_settings.isAppMenu()) buildMenus();
    storeLaunchSettings(_settings);
    const int status = _app->run();
    // The frame loop ended the game in order after its display or window went away.
    return x11_loss::cause() != x11_loss::Cause::NotLost ? x11_loss::kExitStatus : status;
}

void SimulatorWin::applyFrameZoom(float scale) {
    _settings.setFrameScale(scale);
    if (cc::GLView* view = cc::Director::getInstance()->getOpenGLView()) view->setFrameZoomFactor(scale);
}

void SimulatorWin::writeDebugLogLine(const std::string& text) { _debugLog.write(text); }

void SimulatorWin::buildMenus() {
    for (cc::EventListener* listener : buildDevelopmentMenus(_settings, *this)) {
        listener->retain();
        _menuListeners.push_back(listener);
    }
}

static void dispatchAppEvent(const char* name, int kind, const std::string& data, void* userData) {
    AppEvent event(name, kind);
    event.setDataText(data);
    event.setUserData(userData);
    cc::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void SimulatorWin::windowProcedure(const cc::WindowEvent& event) {
    switch (event.kind) {
    case cc::WindowEvent::Kind::MenuCommand: {
        auto* player = dynamic_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance());
        player::PlayerMenuItemWin* item =
            player ? player->menuServiceWin()->findItemByCommandId(static_cast<unsigned short>(event.commandId)) : nullptr;
        if (item) {
            // The id is written through the JSON writer, so any id yields valid JSON.
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            std::string id = item->getItemId();
            writer.StartObject();
            writer.Key("data");
            writer.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
            writer.Key("name");
            writer.String("menuClicked");
            writer.EndObject();
            dispatchAppEvent("APP.EVENT", AppEvent::kMenuClicked, buffer.GetString(), item);
        }
        if (event.commandId == kAboutCommand) showAboutDialog();
        break;
    }
    case cc::WindowEvent::Kind::CopyData:
        if (event.dataKind == 1) {
            // The text ends at its terminator or at the size the sender gave, whichever comes first.
            std::string text = event.data.substr(0, std::strlen(event.data.c_str()));
            writeDebugLogLine(text);
        }
        break;
    case cc::WindowEvent::Kind::DropFiles:
        if (!event.paths.empty()) {
            const std::string& path = event.paths.front();
            dispatchAppEvent("APP.EVENT.DROP", AppEvent::kFileDropped, path, nullptr);
            NativeCallbackBridge::getInstance();
            NativeCallbackBridge::callWithString("APP_EVENT_DROP", path.c_str());
        }
        break;
    case cc::WindowEvent::Kind::Close:
        if (_app) _app->onVmClose();
        else cc::Director::getInstance()->end();
        break;
    case cc::WindowEvent::Kind::Resize:
        // A window resized by hand keeps the frame and changes the zoom: a restart keeps it.
        if (event.zoom > 0) {
            _settings.setFrameScale(event.zoom);
            checkZoomItemFor(event.zoom);
        }
        if (_app) _app->onScreenSizeChanged(event.width, event.height);
        break;
    case cc::WindowEvent::Kind::Hidden:
        if (_app && !_inBackground) {
            _inBackground = true;
            _app->onEnterBackground();
        }
        break;
    case cc::WindowEvent::Kind::Shown:
        if (_app && _inBackground) {
            _inBackground = false;
            _app->onEnterForeground();
        }
        break;
    }
}

void SimulatorWin::showAboutDialog() {
    ++_aboutRequests;
    // Scripted runs show no dialog.
    if (!_windowDialogs || platform::isDialogScripted()) return;
    platform::DialogRequest request;
    request.title = "About Simulator";
    request.message = "Viviv Ezezaveda";
    std::string answer;
    _windowDialogs->present(request, answer);
}

void SimulatorWin::endApplication() { cc::Director::getInstance()->end(); }

void SimulatorWin::spawnPlayerWithSettings(const ProjectSettings& settings) {
    // An argument vector, not a command line: no quoting, and a folder name can
    // only ever be the value of its option.
    std::vector<std::string> argv{platform::executablePath()};
    std::vector<std::string> args = settings.buildArguments(ProjectSettings::kArgumentsAll, false);
    argv.insert(argv.end(), args.begin(), args.end());
    // The argument line carries zooms below 1 only; a larger zoom is passed on too, so that a
    // restart keeps the window the user had.
    if (settings.frameScale() > 1.0f) {
        char scale[32];
        std::snprintf(scale, sizeof scale, "%g", static_cast<double>(settings.frameScale()));
        argv.insert(argv.end(), {"-scale", scale});
    }
    if (!_spawner(argv)) cc::log("could not start a new instance: %s", describeArguments(argv).c_str());
}

void SimulatorWin::spawnPlayer() { spawnPlayerWithSettings(_settings); }

void SimulatorWin::switchToProject(const ProjectSettings& settings) {
    spawnPlayerWithSettings(settings);
    endApplication();
}

void SimulatorWin::restartPlayer() {
    _settings.setWindowOffset(cc::Vec2(static_cast<float>(windowLeft()), static_cast<float>(windowTop())));
    spawnPlayerWithSettings(_settings);
    endApplication();
}

int SimulatorWin::windowLeft() { return _window ? _window->getWindowPositionX() : 0; }
int SimulatorWin::windowTop() { return _window ? _window->getWindowPositionY() : 0; }
