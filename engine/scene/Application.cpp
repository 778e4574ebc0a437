// Application run loop: frames paced at the director's animation interval.
#include "engine/scene/Application.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include <cassert>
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

bool Application::openURL(const std::string& url) {
    _requestedURLs.push_back(url);
    // No browser is started by the headless build unless the host configures one.
    return _openURLHandler ? _openURLHandler(url) : false;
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
