// The "sendrequest" console command, its JSON requests and replies, and the connect-wait layer.
#include "runtime/ConsoleCommand.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "engine/scene/Touch.h"
#include "host/ConfigJsonReader.h"
#include "host/JsonText.h"
#include "runtime/FileServer.h"
#include "runtime/RuntimeEngine.h"
#include "runtime/RuntimeProtocol.h"
#include "engine/scene/Scene.h"
#include "engine/actions/Actions.h"
#include "engine/files/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include <cmath>
#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/socket.h>

namespace {

// Made on first use by getInstance() and freed by shutdown(), which sets it back to null, so a
// later getInstance() starts over with a new object. No lock guards it; the calls belong on one
// thread.
ConsoleCommand* g_instance = nullptr;

using Allocator = rapidjson::Document::AllocatorType;

// Passing the allocator makes rapidjson copy the characters, so a temporary such as the result of
// localAddressText() may be handed in. The explicit size keeps zero bytes inside the text.
rapidjson::Value jsonText(const std::string& text, Allocator& allocator) {
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// The request's "path" when it is a string.
const rapidjson::Value* stringMember(const rapidjson::Document& request, const char* name) {
    // FindMember needs a JSON object, which dispatchRequest() checks before it calls here. The
    // lookup works for whatever member `name` says, and the pointer returned points into
    // `request`, so it is good only while that document lives unchanged.
    auto found = request.FindMember(name);
    return found != request.MemberEnd() && found->value.IsString() ? &found->value : nullptr;
}

// A name the "remove" command may delete inside the upload folder: relative, without
// ".." segments and zero bytes.
bool isPlainUploadName(const std::string& name) {
    // A zero byte must be refused because std::remove() takes a C string: it would stop there and
    // act on a shorter path than the one checked.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Walks the segments between "/" or "\". For "a/../b" the segments start at 0 and 2, and the
    // second is "..", so the name is refused; "..a" passes because its segment has three
    // characters. With `<=` a trailing separator yields one last empty segment: "a/" ends with
    // start = 2, which compare() still accepts as a position.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Runs the runtime's part of a request, choosing the runtime first when none is current.
RuntimeProtocol* requestRuntime() {
    // The current runtime is read again after the selection and may still be null, so callers must
    // test the result.
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    if (!engine->currentRuntime()) engine->selectRuntimeForEntry();
    return engine->currentRuntime();
}

// Completes a successful reply. AddMember moves `body` into the reply and leaves the caller's
// value null, so it must be filled before this call, and with the reply's own allocator.
void addBody(rapidjson::Document& reply, rapidjson::Value& body) {
    Allocator& allocator = reply.GetAllocator();
    reply.AddMember("body", body, allocator);
    reply.AddMember("code", 0, allocator);
}

void addPathBody(rapidjson::Document& reply, const std::string& path) {
    rapidjson::Value body(rapidjson::kObjectType);
    body.AddMember("path", jsonText(path, reply.GetAllocator()), reply.GetAllocator());
    addBody(reply, body);
}

// Builds a body that names just the entries that were not removed: 1 when the file does not exist,
// 2 when the name is refused or the file is still there after the attempt. For ["a.png", "../b"]
// with a.png present and removable, the body is {"../b": 2}. The code is 0 in every case, so a
// client has to read the body to learn of failures.
void removeUploadedFiles(const rapidjson::Value& files, rapidjson::Document& reply) {
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value body(rapidjson::kObjectType);
    FileServer* server = FileServer::getInstance();
    RuntimeProtocol* runtime = RuntimeEngine::getInstance()->currentRuntime();
    cc::FileUtils* fileUtils = cc::FileUtils::getInstance();
    for (const rapidjson::Value& entry : files.GetArray()) {
        if (!entry.IsString()) continue;
        const std::string name(entry.GetString(), entry.GetStringLength());
        int outcome = 0;
        if (!isPlainUploadName(name)) {
            outcome = 2;
        } else {
            // The runtime hears of the name before the file is looked for, so it is told even when
            // the outcome turns out to be 1. No runtime is selected for this; without a current
            // one the step is skipped.
            if (runtime) runtime->onRemoveFile(name);
            std::string directory = server->writableDirectory();
            // Drops one trailing "/" so that the join gives a single separator: "/data/up/" and
            // "a.png" become "/data/up/a.png".
            if (!directory.empty() && directory.back() == '/') directory.pop_back();
            const std::string path = directory + "/" + name;
            if (!fileUtils->isFileExist(path)) {
                outcome = 1;
            } else {
                std::remove(path.c_str());
                // Success is judged by looking for the file again, not by the result of
                // std::remove(). The server's record of the file is dropped only once the file is
                // gone.
                if (fileUtils->isFileExist(path))
                    outcome = 2;
                else
                    server->removeFileInfo(name);
            }
        }
        if (outcome) body.AddMember(jsonText(name, allocator), rapidjson::Value(outcome), allocator);
    }
    addBody(reply, body);
}

} // namespace

ConsoleCommand* ConsoleCommand::getInstance() {
    if (!g_instance) g_instance = new ConsoleCommand();
    return g_instance;
}

// Does nothing, not even to the console, when no instance was ever made. Otherwise the console is
// stopped and loses the command before the instance is deleted, because a request arriving later
// would make a new instance through getInstance().
void ConsoleCommand::shutdown() {
    if (!g_instance) return;
    if (cc::Console* console = cc::Director::getInstance()->getConsole()) {
        console->stop();
        console->delCommand("sendrequest");
    }
    delete g_instance;
    g_instance = nullptr;
}

void ConsoleCommand::installCommand(cc::Console* console) {
    cc::Console::Command command;
    command.name = "sendrequest";
    command.help = "send command to runtime.Args[json format]";
    // The callback captures nothing and looks the instance up on each request, so it never holds a
    // pointer to a deleted ConsoleCommand.
    command.callback = [](cc::Console::Connection& client, const std::string& args) {
        ConsoleCommand::getInstance()->onSendRequest(client, args);
    };
    console->addCommand(command);
}

void ConsoleCommand::startConsole() {
    cc::Console* console = cc::Director::getInstance()->getConsole();
    ConfigJsonReader* config = ConfigJsonReader::getInstance();
    // The command is registered before the port opens, so the first client already finds it. The
    // bind address likewise has to be set before listenOnTCP(), which opens the socket.
    installCommand(console);
    console->setBindAddress(config->bindAddress());
    console->listenOnTCP(config->consolePort());
    _fileServer = FileServer::getInstance();
    _fileServer->startListening(config->uploadPort());
    _fileServer->loadFileInfo();
}

void ConsoleCommand::onSendRequest(cc::Console::Connection& client, const std::string& args) {
    // The console runs its commands on the main thread already.
    dispatchRequest(args, client);
}

// A frame is the byte 1, the length of the JSON in decimal, a colon and the JSON itself:
// {"code":0} is sent as byte 1 followed by 10:{"code":0}. The length counts bytes, not characters,
// which matters for UTF-8 text. Keep the "\x01" literal separate from digits, since a hex escape
// would swallow them.
std::string ConsoleCommand::frameReply(const std::string& json) {
    return "\x01" + std::to_string(json.size()) + ":" + json;
}

// Tells whether the peer's address is a loopback one. When the descriptor is closed, the address
// cannot be read or the family is another one, the answer is false, so the restricted commands are
// refused in doubt.
bool ConsoleCommand::isLocalPeer(const cc::Console::Connection& client) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = client.getFd();
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Text that does not parse, is not an object or has no string "cmd" gets no reply at all. Past
// those checks each request gets exactly one framed reply, even an unknown command, whose reply
// holds just "cmd" and, if sent, "seq".
void ConsoleCommand::dispatchRequest(const std::string& text, cc::Console::Connection& client) {
    rapidjson::Document request;
    if (!parseJsonText(text, request).ok || !request.IsObject()) return;
    const rapidjson::Value* cmdValue = stringMember(request, "cmd");
    if (!cmdValue) return;
    const std::string cmd(cmdValue->GetString(), cmdValue->GetStringLength());

    rapidjson::Document reply(rapidjson::kObjectType);
    Allocator& allocator = reply.GetAllocator();
    reply.AddMember("cmd", jsonText(cmd, allocator), allocator);
    // "seq" goes back unchanged, whatever its JSON type, so the client can match replies to
    // requests. It is deep-copied with the reply's allocator because the original belongs to
    // `request`.
    auto seq = request.FindMember("seq");
    if (seq != request.MemberEnd()) reply.AddMember("seq", rapidjson::Value(seq->value, allocator), allocator);

    const bool restricted = cmd == "remove" || cmd == "shutdownapp" || cmd == "workdir" || cmd == "writablePath";
    // This test has to stay first in the chain, since the branches below do not check the peer
    // themselves. A refused command still gets its reply, but without a "code".
    if (restricted && !isLocalPeer(client)) {
        cc::log("console: '%s' is taken only from this computer", cmd.c_str());
    } else if (cmd == "start-logic" || cmd == "clearcompile" || cmd == "precompile" || cmd == "reload") {
        // The handlers fill in the reply themselves. If no runtime could be selected, it goes out
        // with neither "body" nor "code".
        if (RuntimeProtocol* runtime = requestRuntime()) {
            if (cmd == "start-logic")
                runtime->onStartDebuger(request, reply);
            else if (cmd == "clearcompile")
                runtime->onClearCompile(request, reply);
            else if (cmd == "precompile")
                runtime->onPrecompile(request, reply);
            else
                runtime->onReload(request, reply);
        }
    } else if (cmd == "getversion") {
        rapidjson::Value body(rapidjson::kObjectType);
        // StringRef stores only the pointer, unlike jsonText(), so the version text must stay
        // valid until the reply is written out below.
        body.AddMember("version", rapidjson::StringRef(runtimeVersionString()), allocator);
        addBody(reply, body);
    } else if (cmd == "getfileinfo") {
        rapidjson::Value body(rapidjson::kObjectType);
        FileServer::getInstance()->copyFileInfo(body, allocator);
        addBody(reply, body);
    } else if (cmd == "getEntryfile") {
        rapidjson::Value body(rapidjson::kObjectType);
        body.AddMember("entryfile", jsonText(ConfigJsonReader::getInstance()->entryFile(), allocator), allocator);
        addBody(reply, body);
    } else if (cmd == "getIP") {
        rapidjson::Value body(rapidjson::kObjectType);
        body.AddMember("IP", jsonText(localAddressText(), allocator), allocator);
        addBody(reply, body);
    } else if (cmd == "remove") {
        auto files = request.FindMember("files");
        // A request without a "files" array removes nothing and is still answered with code 0, but
        // without a body.
        if (files != request.MemberEnd() && files->value.IsArray())
            removeUploadedFiles(files->value, reply);
        else
            reply.AddMember("code", 0, allocator);
    } else if (cmd == "shutdownapp") {
        cc::Director::getInstance()->end();
    } else if (cmd == "getplatform") {
        rapidjson::Value body(rapidjson::kObjectType);
        // The development tool knows desktop hosts by this name.
        body.AddMember("platform", "WIN32", allocator);
        addBody(reply, body);
    } else if (cmd == "usewritablepath") {
        reply.AddMember("code", 0, allocator);
    } else if (cmd == "workdir" || cmd == "writablePath") {
        // Without a string "path" the folder stays as it was and the reply has code 0 but no body.
        // The echoed path in the body is therefore the client's sign that the setting was passed
        // on.
        if (const rapidjson::Value* path = stringMember(request, "path")) {
            const std::string folder(path->GetString(), path->GetStringLength());
            if (cmd == "workdir")
                cc::FileUtils::getInstance()->setDefaultResourceRootPath(folder);
            else
                cc::FileUtils::getInstance()->setWritablePath(folder);
            addPathBody(reply, folder);
        } else {
            reply.AddMember("code", 0, allocator);
        }
    }

    rapidjson::StringBuffer json;
    rapidjson::Writer<rapidjson::StringBuffer> writer(json);
    reply.Accept(writer);
    client.send(frameReply(std::string(json.GetString(), json.GetSize())));
}

// A configured bind address is returned as it stands. Otherwise the result is the first IPv4
// address, in the system's order, of an interface that is not loopback; "" when there is none or
// the list cannot be read.
std::string localAddressText() {
    const std::string configured = ConfigJsonReader::getInstance()->bindAddress();
    if (!configured.empty()) return configured;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

namespace ViewportAnchors {

// Without a view this is a default Rect, and the anchors below are computed from that instead of
// failing. Each call asks the view anew, so a changed design resolution shows at once.
cc::Rect rect() {
    cc::GLView* view = cc::Director::getInstance()->getOpenGLView();
    return view ? view->getVisibleRect() : cc::Rect();
}
// The origin is added because the visible area need not start at 0, and y grows upwards. For an
// origin of (0, 40) and a size of 1280 x 720, center() is (640, 400), topCenter() is (640, 760)
// and bottomCenter() is (640, 40).
cc::Vec2 center() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}
cc::Vec2 leftCenter() {
    cc::Rect r = rect();
    return {r.origin.x, r.origin.y + r.size.height / 2};
}
cc::Vec2 rightCenter() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width, r.origin.y + r.size.height / 2};
}
cc::Vec2 topCenter() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height};
}
cc::Vec2 bottomCenter() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width / 2, r.origin.y};
}
cc::Vec2 topLeft() {
    cc::Rect r = rect();
    return {r.origin.x, r.origin.y + r.size.height};
}
cc::Vec2 topRight() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width, r.origin.y + r.size.height};
}
cc::Vec2 bottomLeft() { return rect().origin; }
cc::Vec2 bottomRight() {
    cc::Rect r = rect();
    return {r.origin.x + r.size.width, r.origin.y};
}

} // namespace ViewportAnchors

// The pictures built into the program (runtime/pictures).
extern const unsigned char kPicture_wait_landscape[], kPicture_wait_portrait[], kPicture_play_button[],
    kPicture_play_shine[];
// The arrays are declared without a bound, so sizeof cannot be used on them here and the sizes
// come as symbols of their own.
extern const std::size_t kPicture_wait_landscape_size, kPicture_wait_portrait_size, kPicture_play_button_size,
    kPicture_play_shine_size;

namespace {

// A built-in picture as a texture of the cache under `key`; a blank sprite when it cannot be
// decoded (logged), so the screen still works.
cc::Sprite* pictureSprite(const unsigned char* data, std::size_t size, const std::string& key) {
    // The key alone decides: when the cache already has a texture under it, `data` is not looked
    // at. Different pictures that must both be available need different keys.
    cc::TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    cc::Texture2D* texture = cache->getTextureForKey(key);
    if (!texture) {
        auto* image = new cc::Image();
        if (image->initWithImageData(data, static_cast<ssize_t>(size)))
            texture = cache->addImage(image, key);
        else
            cc::log("connect-wait screen: the picture %s cannot be decoded", key.c_str());
        // Gives up the reference that `new` created, whether or not the decoding worked.
        image->release();
    }
    cc::Sprite* sprite = texture ? cc::Sprite::createWithTexture(texture) : cc::Sprite::create();
    // Held for the caller, who must release it; ~ConnectWaitLayer() does so for its sprites. The
    // reference is separate from the one the parent takes in addChild().
    sprite->retain();
    return sprite;
}

// With the anchor at (0, 0), setPosition() places the lower left corner of the text, which the
// layout sums in ConnectWaitLayer() rely on. Like pictureSprite(), it returns a reference the
// caller must release.
cc::Label* textLabel(const std::string& text, float size) {
    cc::Label* label = cc::Label::createWithSystemFont(text, "", size);
    label->setAnchorPoint(cc::Vec2(0, 0));
    label->setAlignment(cc::TextHAlignment::LEFT);
    label->retain();
    return label;
}

} // namespace

ConnectWaitLayer::ConnectWaitLayer() {
    const bool landscape = ConfigJsonReader::getInstance()->landscape();
    // The design resolution comes first because the positions below are in its units and
    // ViewportAnchors reads the visible area that follows from it.
    if (cc::GLView* view = cc::Director::getInstance()->getOpenGLView()) {
        if (landscape)
            view->setDesignResolutionSize(1280, 800, 0);
        else
            view->setDesignResolutionSize(800, 1280, 3);
    }

    _background = landscape ? pictureSprite(kPicture_wait_landscape, kPicture_wait_landscape_size, "play_background")
                            : pictureSprite(kPicture_wait_portrait, kPicture_wait_portrait_size, "play_background");
    _background->setAnchorPoint(cc::Vec2(0.5f, 0.5f));
    _background->setPosition(ViewportAnchors::center());
    addChild(_background, 9000);

    const cc::Vec2 place = landscape ? cc::Vec2(902, 400) : cc::Vec2(400, 500);
    _playButton = pictureSprite(kPicture_play_button, kPicture_play_button_size, "play_enable");
    _playButton->setPosition(place);
    addChild(_playButton, 9999);
    _shine = pictureSprite(kPicture_play_shine, kPicture_play_shine_size, "shine");
    // Starts invisible, matching the end of the fade below, so the cycle repeats without a jump.
    // One round takes 0.4 + 4 x 0.8 + 0.4 = 4 seconds. The shine shares the button's position but
    // lies just under it, at 9998 against 9999.
    _shine->setOpacity(0);
    _shine->setPosition(place);
    cc::Vector<cc::FiniteTimeAction*> fade;
    fade.pushBack(cc::DelayTime::create(0.4f));
    fade.pushBack(cc::FadeTo::create(0.8f, 200));
    fade.pushBack(cc::FadeTo::create(0.8f, 255));
    fade.pushBack(cc::FadeTo::create(0.8f, 200));
    fade.pushBack(cc::FadeTo::create(0.8f, 0));
    fade.pushBack(cc::DelayTime::create(0.4f));
    _shine->runAction(cc::RepeatForever::create(cc::Sequence::create(fade)));
    addChild(_shine, 9998);

    const std::string address = localAddressText();
    _addressText = "IP: " + (address.empty() ? std::string("0.0.0.0") : address);
    _addressLabel = textLabel(_addressText, 72);
    // With a visible area of 1280 x 800 at the origin, the address stands at (72, 600) and the
    // status line, 72 lower, at (72, 528).
    _addressLabel->setPosition(ViewportAnchors::topLeft().x + 72, ViewportAnchors::topCenter().y - 200);
    addChild(_addressLabel, 9001);

    _versionText = std::string("runtimeVersion:") + runtimeVersionString() + " \nengineVersion:" + engineVersionText();
    _versionLabel = textLabel(_versionText, 24);
    // The label is anchored on its left, so its width is subtracted to bring it to the right edge.
    // The fraction is cut off to keep x whole: a width of 301.7 counts as 301 and gives x = 979
    // for an edge at 1280.
    const float versionWidth = std::trunc(_versionLabel->getContentSize().width);
    _versionLabel->setPosition(ViewportAnchors::rightCenter().x - versionWidth, ViewportAnchors::bottomRight().y);
    addChild(_versionLabel, 9002);

    _statusText = "waiting for debugger to connect ...";
    _statusLabel = textLabel(_statusText, 36);
    _statusLabel->setPosition(ViewportAnchors::topLeft().x + 72, _addressLabel->getPositionY() - 72);
    addChild(_statusLabel, 9003);

    // The callbacks hold a bare `this`, so the listener must not outlive the layer. It is tied to
    // _playButton, a child of this layer.
    auto* listener = cc::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [this](cc::Touch* touch, cc::Event* event) { return onTouchBegan(touch, event); };
    listener->onTouchEnded = [this](cc::Touch* touch, cc::Event* event) { onTouchEnded(touch, event); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, _playButton);
    scheduleUpdate();
}

ConnectWaitLayer::~ConnectWaitLayer() {
    // Balances the retain() made in pictureSprite() and textLabel().
    for (cc::Node* node : std::initializer_list<cc::Node*>{_background, _playButton, _shine, _addressLabel,
                                                           _versionLabel, _statusLabel})
        if (node) node->release();
}

// The button's box in the layer's coordinates, its present scale included, whereas
// insidePlayButton() works in the button's own space.
cc::Rect ConnectWaitLayer::playButtonRect() const { return _playButton->getBoundingBox(); }

// Polls the file server every frame. An empty text leaves the last message standing, and the
// comparison avoids setting the label again when nothing has changed.
void ConnectWaitLayer::update(float) {
    const std::string transfer = FileServer::getInstance()->currentTransferText();
    if (!transfer.empty() && transfer != _statusText) {
        _statusText = transfer;
        _statusLabel->setString(transfer);
    }
}

bool ConnectWaitLayer::insidePlayButton(cc::Touch* touch) const {
    // In the button's own space its box starts at (0, 0) with the unscaled content size, so the
    // test stays right while the press animation scales the button.
    const cc::Vec2 point = _playButton->convertToNodeSpace(touch->getLocation());
    const cc::Size& size = _playButton->getContentSize();
    return cc::Rect(0, 0, size.width, size.height).containsPoint(point);
}

bool ConnectWaitLayer::onTouchBegan(cc::Touch* touch, cc::Event*) {
    // Returning false declines the touch, and its end is then not reported to this listener.
    _pressed = touch && insidePlayButton(touch);
    if (!_pressed) return false;
    // A bounce still running is stopped first. ScaleBy is relative and ScaleTo absolute, so a
    // button caught at 0.95 shrinks to 0.855 and still ends at exactly 1.
    _playButton->stopAllActions();
    _playButton->runAction(
        cc::Sequence::createWithTwoActions(cc::ScaleBy::create(0.05f, 0.9f), cc::ScaleTo::create(0.125f, 1.0f)));
    return true;
}

void ConnectWaitLayer::onTouchEnded(cc::Touch* touch, cc::Event*) {
    if (!_pressed || !touch) return;
    // Cleared before the position test, so a finger that slides off the button and lifts cancels
    // the press.
    _pressed = false;
    if (!insidePlayButton(touch)) return;
    RuntimeEngine* engine = RuntimeEngine::getInstance();
    // Unlike requestRuntime(), this selects a runtime on every press, even when one is current,
    // before the script is run.
    engine->selectRuntimeForEntry();
    engine->runEntryScript("");
}

// ---- The runtime engine's network side ------------------------------------------

void showConnectWaitScene() {
    // The layer's first reference goes to the autorelease pool, and the scene keeps the layer
    // alive from addChild() on.
    cc::Scene* scene = cc::Scene::create();
    ConnectWaitLayer* layer = new ConnectWaitLayer();
    layer->autorelease();
    scene->addChild(layer);
    cc::Director* director = cc::Director::getInstance();
    // replaceScene() needs a running scene to replace; the first scene of the program has to go
    // through runWithScene().
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
}

namespace {

class ConsoleDebugServices : public DebugServices {
public:
    // The console and file server are started before the waiting screen appears, so update() finds
    // the server already set up. startConsole() gives no result, so true says only that both steps
    // were carried out.
    bool start() override {
        ConsoleCommand::getInstance()->startConsole();
        showConnectWaitScene();
        return true;
    }
    void stop() override { ConsoleCommand::shutdown(); }
};

} // namespace

void installConsoleDebugServices() {
    // Static, so the pointer handed to the engine stays valid after this function returns; calling
    // again passes the same object.
    static ConsoleDebugServices services;
    RuntimeEngine::getInstance()->setDebugServices(&services);
}
