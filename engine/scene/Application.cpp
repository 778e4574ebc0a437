// Application run loop: frames paced at the director's animation interval.
#include "engine/scene/Application.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "platform/System.h"
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <thread>

namespace cc {

static Application* s_application = nullptr;
std::atomic<bool> Application::s_stop{false};

Application::Application() {
    assert(!s_application && "only one application may exist");
    s_application = this;
}

Application::~Application() {
    if (s_application == this) s_application = nullptr;
}

Application* Application::getInstance() { return s_application; }

void Application::requestStop() { s_stop.store(true); }
bool Application::stopRequested() { return s_stop.load(); }

void Application::setAnimationInterval(float interval) {
    Director::getInstance()->setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage() {
    static const char* const codes[] = {"en", "zh", "fr", "it", "de", "es", "nl", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "nb", "pl", "tr", "uk", "ro", "bg"};
    const std::string code = getCurrentLanguageCode();
    for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i)
        if (code == codes[i]) return static_cast<LanguageType>(i);
    if (code == "no" || code == "nn") return LanguageType::NORWEGIAN;
    return LanguageType::ENGLISH;
}

const char* Application::getCurrentLanguageCode() {
    static std::string code;
    const char* vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* var : vars) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        // "C", "C.UTF-8" and "POSIX" name no language: the first variable set decides, as
        // the C library's own lookup does, and those mean English.
        std::string language(v);
        language = language.substr(0, language.find_first_of("_.@:"));
        if (language.empty() || language == "C" || language == "POSIX") return "en";
        code = language;
        return code.c_str();
    }
    return "en";
}

namespace {

// Whether `url` begins with `scheme` (lower case, with its ":" or "://"), in any case.
bool hasScheme(const std::string& url, const char* scheme) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

} // namespace

bool Application::openURL(const std::string& url) {
    _requestedURLs.push_back(url);
    if (_openURLHandler) return _openURLHandler(url);
    // Only web and mail links go to the desktop: a file, a script or another program's
    // scheme from a game's text could do what the game never meant. The URL is never
    // echoed into the log (it comes from outside).
    if (!hasScheme(url, "http://") && !hasScheme(url, "https://") && !hasScheme(url, "mailto:")) {
        cc::log("Application: openURL opens http, https and mailto links only; this one is refused");
        return false;
    }
    if (url.size() > kMaxURLLength ||
        std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        cc::log("Application: openURL refuses a link with control characters or of more than %zu bytes", kMaxURLLength);
        return false;
    }
    // Without a desktop session the opener would fall back to a browser in the terminal.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) {
        cc::log("Application: openURL has no desktop to open the link on (no display)");
        return false;
    }
    const std::string opener = platform::findProgram(_urlOpener);
    if (opener.empty()) {
        cc::log("Application: openURL cannot open the link: %s is not installed", _urlOpener.c_str());
        return false;
    }
    // No shell: the URL is the opener's one argument, whatever characters it holds.
    if (!platform::spawnProgram(opener, {_urlOpener, url})) {
        cc::log("Application: openURL could not start %s", _urlOpener.c_str());
        return false;
    }
    return true;
}

void Application::applicationScreenSizeChanged(int width, int height) {
    _screenWidth = width;
    _screenHeight = height;
}

int Application::run() {
    setupGLContextAttributes();
    Director* director = Director::getInstance();
    director->reopen();
    if (!onLaunchFinished()) {
        director->end();
        director->mainLoop(); // purge: what the launch made is released
        return 1;
    }

    auto next = std::chrono::steady_clock::now();
    _framesRun = 0;
    while (!s_stop.load()) {
        GLView* view = director->getOpenGLView();
        if (director->hasEnded() || (view && view->windowShouldClose())) break;
        if (director->isRestartRequested() && !director->isEnding()) {
            director->resetForRestart();
            ++_restarts;
            if (_restartHandler) _restartHandler();
            if (!relaunch()) break;
        }
        director->mainLoop();
        ++_framesRun;
        auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(director->getAnimationInterval()));
        next += interval;
        auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;
    }
    director->end();
    director->mainLoop(); // purge: scenes exit and clean up
    return 0;
}

} // namespace cc
