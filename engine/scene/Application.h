// The application object and its run loop.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace cc {

enum class LanguageType {
    ENGLISH, CHINESE, FRENCH, ITALIAN, GERMAN, SPANISH, DUTCH, RUSSIAN, KOREAN, JAPANESE,
    HUNGARIAN, PORTUGUESE, ARABIC, NORWEGIAN, POLISH, TURKISH, UKRAINIAN, ROMANIAN, BULGARIAN
};

class ApplicationProtocol {
public:
    enum class Platform { OS_WINDOWS, OS_LINUX, OS_MAC, OS_ANDROID, OS_IPHONE, OS_IPAD };
    virtual ~ApplicationProtocol() = default;
    virtual bool onLaunchFinished() = 0;
    virtual void onEnterBackground() = 0;
    virtual void onEnterForeground() = 0;
    // The extended engine's notification that the VM is about to close.
    virtual void onVmClose() {}
    virtual void setAnimationInterval(float interval, int reason) { setAnimationInterval(interval); }
    virtual void setAnimationInterval(float interval) = 0;
    virtual void setupGLContextAttributes() {}
    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
    virtual std::string getVersion() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual void onScreenSizeChanged(int width, int height) {}
};

class Application : public ApplicationProtocol {
public:
    Application();
    ~Application() override;
    static Application* getInstance();

    // Launches, then runs frames at the director's interval until the director
    // ends, the view closes or a stop is requested. 0 on a normal end; 1 when
    // the launch reported failure.
    int run();

    using ApplicationProtocol::setAnimationInterval; // the form with a reason
    void setAnimationInterval(float interval) override;
    // The interface language from the locale variables (English when none is known).
    LanguageType getCurrentLanguage() override;
    const char* getCurrentLanguageCode() override;
    Platform getTargetPlatform() override { return Platform::OS_LINUX; }
    std::string getVersion() override { return ""; }
    // Hands an http, https or mailto link to the desktop's opener (xdg-open, found on the
    // PATH and started without a shell, the URL its one argument) and answers whether it
    // started. Other schemes, control characters, links longer than kMaxURLLength and a
    // session without a display are refused with a log line. A handler the host sets is
    // asked instead.
    bool openURL(const std::string& url) override;
    static constexpr size_t kMaxURLLength = 8192;
    void setOpenURLHandler(std::function<bool(const std::string&)> handler) { _openURLHandler = std::move(handler); }
    // The opener program (a name looked up on the PATH, or a path); tests give a stand-in.
    void setURLOpener(const std::string& program) { _urlOpener = program; }
    const std::vector<std::string>& getRequestedURLs() const { return _requestedURLs; }

    // The engine's own reaction to a new screen size: stores it.
    void applicationScreenSizeChanged(int width, int height);
    int getScreenWidth() const { return _screenWidth; }
    int getScreenHeight() const { return _screenHeight; }

    // A restart the director was asked for (Director::restart), done by run() between two
    // frames: the director lets its scenes and schedules go, the restart handler runs (the
    // host puts back what it keeps across restarts), then relaunch() launches again.
    void setRestartHandler(std::function<void()> handler) { _restartHandler = std::move(handler); }
    // Launches again after a restart; false ends the run. By default onLaunchFinished().
    virtual bool relaunch() { return onLaunchFinished(); }
    unsigned int restartsRun() const { return _restarts; }

    // Async-signal-safe request to leave the run loop.
    static void requestStop();
    static bool stopRequested();
    // Frames run by the last run(); for tests.
    unsigned long framesRun() const { return _framesRun; }

private:
    int _screenWidth = 0, _screenHeight = 0;
    std::function<bool(const std::string&)> _openURLHandler;
    std::string _urlOpener = "xdg-open";
    std::vector<std::string> _requestedURLs;
    unsigned long _framesRun = 0;
    std::function<void()> _restartHandler;
    unsigned int _restarts = 0;
    static std::atomic<bool> s_stop;
};

} // namespace cc
