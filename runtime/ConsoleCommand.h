// The development tool's control channel over the engine console ("sendrequest" with a
// JSON request, answered by a framed JSON reply) and the layer shown while it connects.
#pragma once
#include "engine/base/Console.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprite.h"
#include "engine/text/Label.h"
#include "engine/base/Types.h"
#include <string>

class FileServer;

class ConsoleCommand {
public:
    static ConsoleCommand* getInstance();
    // Stops the director's console and deletes the instance, when there is one.
    static void shutdown();

    // Adds "sendrequest" to the director's console, listens on the configured console
    // port of the configured bind address (127.0.0.1 when none), opens the file
    // server's upload port and loads its file record.
    void startConsole();
    // Adds the "sendrequest" command to `console` (startConsole does so for the director's).
    void installCommand(cc::Console* console);
    // The console's "sendrequest" handler (it runs on the main thread).
    void onSendRequest(cc::Console::Connection& client, const std::string& args);
    // Answers one request on `client`. A request that is not a JSON object with a
    // string "cmd" (or nests deeper than the host's JSON limit) gets no reply.
    void dispatchRequest(const std::string& text, cc::Console::Connection& client);
    // The reply frame for a JSON text: 0x01, its length in decimal, ":", the text.
    static std::string frameReply(const std::string& json);
    // Whether commands that end the process, remove files or change folders may run
    // for this client: only for peers on the loopback interface.
    static bool isLocalPeer(const cc::Console::Connection& client);

    FileServer* fileServer() const { return _fileServer; }

private:
    ConsoleCommand() = default;
    FileServer* _fileServer = nullptr;
};

// The address shown and reported as "IP": the configured bind address, or else the
// first IPv4 address of this computer; empty when none is found.
std::string localAddressText();

// Points of the OpenGL view's visible rectangle.
namespace ViewportAnchors {
cc::Rect rect();
cc::Vec2 center();
cc::Vec2 leftCenter();
cc::Vec2 rightCenter();
cc::Vec2 topCenter();
cc::Vec2 bottomCenter();
cc::Vec2 topLeft();
cc::Vec2 topRight();
cc::Vec2 bottomLeft();
cc::Vec2 bottomRight();
} // namespace ViewportAnchors

// The screen shown while the host waits for the development tool: a background, the
// address to connect to, the versions, the transfer status, and a play button (with a
// shine fading in and out behind it) that starts the entry script.
class ConnectWaitLayer : public cc::Layer {
public:
    ConnectWaitLayer();
    ~ConnectWaitLayer() override;

    const std::string& addressText() const { return _addressText; }
    const std::string& versionText() const { return _versionText; }
    const std::string& statusText() const { return _statusText; }
    // The play button's rectangle, in the layer's coordinates.
    cc::Rect playButtonRect() const;
    cc::Sprite* background() const { return _background; }
    cc::Sprite* playButton() const { return _playButton; }
    cc::Sprite* shine() const { return _shine; }
    cc::Label* addressLabel() const { return _addressLabel; }
    cc::Label* versionLabel() const { return _versionLabel; }
    cc::Label* statusLabel() const { return _statusLabel; }

    // Shows the file server's current transfer, when there is one.
    void update(float delta) override;
    // The play button's touch listener: began on the button claims the touch and plays the
    // press; ended on the button starts the entry script.
    bool onTouchBegan(cc::Touch* touch, cc::Event* event) override;
    void onTouchEnded(cc::Touch* touch, cc::Event* event) override;

private:
    bool insidePlayButton(cc::Touch* touch) const;

    std::string _addressText;
    std::string _versionText;
    std::string _statusText;
    // Retained by the layer, beside being its children.
    cc::Sprite* _background = nullptr;
    cc::Sprite* _playButton = nullptr;
    cc::Sprite* _shine = nullptr;
    cc::Label* _addressLabel = nullptr;
    cc::Label* _versionLabel = nullptr;
    cc::Label* _statusLabel = nullptr;
    bool _pressed = false;
};

// Shows the connect-wait scene (run, or replacing the running scene).
void showConnectWaitScene();
// Makes the console and its file server the runtime engine's debug services.
void installConsoleDebugServices();
