#include "host/WindowOverlay.h"
#include "host/MenuBarRaster.h"

#include "engine/base/Log.h"
#include "engine/render/GLState.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/IMEDispatcher.h"
#include "engine/ui/UIEditBox.h"
#include "runtime/PlayerWin.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The title as the menu shows it: a single "&" marks a mnemonic and is not shown, "&&" is one "&";
// "##" would end ImGui's label, so it is split.
std::string shownTitle(const std::string& title) {
    std::string out;
    for (size_t i = 0; i < title.size(); ++i) {
        if (title[i] == '&') {
            if (i + 1 < title.size() && title[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        if (title[i] == '#' && !out.empty() && out.back() == '#') out += ' ';
        out += title[i];
    }
    return out;
}

size_t characterCount(const char* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

// The byte where character `index` starts (the length when there are fewer characters).
size_t characterStart(const char* text, size_t length, size_t index) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == index) return i;
            ++count;
        }
    }
    return length;
}

player::PlayerMenuServiceWin* menuService() {
    auto* player = dynamic_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance());
    return player ? player->menuServiceWin() : nullptr;
}

std::vector<player::PlayerMenuItemWin*> itemsOf(const cc::Vector<player::PlayerMenuItemWin*>& items) {
    return std::vector<player::PlayerMenuItemWin*>(items.begin(), items.end());
}

constexpr int kShortcutMods = GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER;

// Hands the context to ImGui's renderers and takes it back, through the engine's state layer:
// ImGui's draws are raw GL calls, so afterwards the layer's record of a draw's state is not
// sure and the drawing target's state is sent again.
class OverlayGlScope {
public:
    explicit OverlayGlScope(bool gl3) : _gl3(gl3), _attributes(cc::GL::getEnabledVertexAttribs()) {
        cc::GL::selectTextureUnit(0);
        if (!gl3) {
            // The fixed-function renderer draws from client memory through the default arrays.
            cc::GL::useProgram(0);
            cc::GL::bindArrayBuffer(0);
            cc::GL::bindElementBuffer(0);
            cc::GL::enableVertexAttribs(0);
        }
    }
    ~OverlayGlScope() {
        cc::GL::invalidateStateCache();
        if (_gl3) glBindVertexArray(0);  // the engine draws through the default vertex array
        cc::GL::resendTargetState();
        // ImGui's renderers leave the generic attribute arrays alone or put them back.
        cc::GL::enableVertexAttribs(_attributes);
    }
    OverlayGlScope(const OverlayGlScope&) = delete;
    OverlayGlScope& operator=(const OverlayGlScope&) = delete;

private:
    bool _gl3;
    uint32_t _attributes;
};

// Keeps the drawing target's state (framebuffers, scissor, colour mask) as the state layer
// records it, and puts it back through the layer when it ends.
class TargetStateScope {
public:
    TargetStateScope()
        : _draw(cc::GL::boundFramebuffer()), _read(cc::GL::boundReadFramebuffer()), _scissor(cc::GL::scissor()),
          _colorMask(cc::GL::colorMask()) {}
    ~TargetStateScope() {
        cc::GL::bindDrawFramebuffer(_draw);
        cc::GL::bindReadFramebuffer(_read);
        cc::GL::setScissor(_scissor);
        cc::GL::setColorMask(_colorMask);
    }
    TargetStateScope(const TargetStateScope&) = delete;
    TargetStateScope& operator=(const TargetStateScope&) = delete;

    // A blit copies whole rows of every channel: no scissor, and every channel written.
    void forBlit() const {
        cc::GL::Scissor off = _scissor;
        off.test = false;
        cc::GL::setScissor(off);
        cc::GL::setColorMask(0xF);
    }

private:
    unsigned int _draw, _read;
    cc::GL::Scissor _scissor;
    unsigned int _colorMask;
};

} // namespace

bool parseMenuShortcut(const std::string& text, int& glfwKey, int& mods) {
    glfwKey = GLFW_KEY_UNKNOWN;
    mods = 0;
    if (text.empty() || text.size() > 64) return false;
    // Split at "+", keeping a trailing "+" as the key itself ("Ctrl++").
    std::vector<std::string> tokens;
    std::string token;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && !token.empty()) {
            tokens.push_back(token);
            token.clear();
        } else {
            token += text[i];
        }
    }
    if (!token.empty()) tokens.push_back(token);
    if (tokens.empty()) return false;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string m = upper(tokens[i]);
        if (m == "CTRL" || m == "CONTROL") mods |= GLFW_MOD_CONTROL;
        else if (m == "SHIFT") mods |= GLFW_MOD_SHIFT;
        else if (m == "ALT" || m == "OPTION") mods |= GLFW_MOD_ALT;
        else if (m == "SUPER" || m == "CMD" || m == "COMMAND" || m == "META" || m == "WIN") mods |= GLFW_MOD_SUPER;
        else return false;
    }
    const std::string key = upper(tokens.back());
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'A' && c <= 'Z') glfwKey = GLFW_KEY_A + (c - 'A');
        else if (c >= '0' && c <= '9') glfwKey = GLFW_KEY_0 + (c - '0');
        else {
            static const struct { char c; int key; } kPunctuation[] = {
                {' ', GLFW_KEY_SPACE}, {'\'', GLFW_KEY_APOSTROPHE}, {',', GLFW_KEY_COMMA}, {'-', GLFW_KEY_MINUS},
                {'.', GLFW_KEY_PERIOD}, {'/', GLFW_KEY_SLASH}, {';', GLFW_KEY_SEMICOLON}, {'=', GLFW_KEY_EQUAL},
                {'+', GLFW_KEY_EQUAL}, {'[', GLFW_KEY_LEFT_BRACKET}, {'\\', GLFW_KEY_BACKSLASH},
                {']', GLFW_KEY_RIGHT_BRACKET}, {'`', GLFW_KEY_GRAVE_ACCENT}};
            for (const auto& p : kPunctuation)
                if (p.c == c) glfwKey = p.key;
        }
    } else if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
        const int n = std::atoi(key.c_str() + 1);
        if (key.size() <= 3 && n >= 1 && n <= 12) glfwKey = GLFW_KEY_F1 + (n - 1);
    } else {
        static const struct { const char* name; int key; } kNamed[] = {
            {"ENTER", GLFW_KEY_ENTER}, {"RETURN", GLFW_KEY_ENTER}, {"ESC", GLFW_KEY_ESCAPE},
            {"ESCAPE", GLFW_KEY_ESCAPE}, {"SPACE", GLFW_KEY_SPACE}, {"TAB", GLFW_KEY_TAB},
            {"DEL", GLFW_KEY_DELETE}, {"DELETE", GLFW_KEY_DELETE}, {"BACKSPACE", GLFW_KEY_BACKSPACE},
            {"INS", GLFW_KEY_INSERT}, {"INSERT", GLFW_KEY_INSERT}, {"HOME", GLFW_KEY_HOME}, {"END", GLFW_KEY_END},
            {"PGUP", GLFW_KEY_PAGE_UP}, {"PAGEUP", GLFW_KEY_PAGE_UP}, {"PGDN", GLFW_KEY_PAGE_DOWN},
            {"PAGEDOWN", GLFW_KEY_PAGE_DOWN}, {"LEFT", GLFW_KEY_LEFT}, {"RIGHT", GLFW_KEY_RIGHT},
            {"UP", GLFW_KEY_UP}, {"DOWN", GLFW_KEY_DOWN}, {"PLUS", GLFW_KEY_EQUAL}, {"MINUS", GLFW_KEY_MINUS}};
        for (const auto& n : kNamed)
            if (key == n.name) glfwKey = n.key;
    }
    if (glfwKey == GLFW_KEY_UNKNOWN) {
        mods = 0;
        return false;
    }
    return true;
}

std::unique_ptr<WindowOverlay> WindowOverlay::create(GLFWwindow* window, cc::GLView* view) {
    std::unique_ptr<WindowOverlay> overlay(new WindowOverlay(window, view));
    if (!overlay->setUp()) {
        cc::log("window: the menu bar, edit windows and dialogs cannot be drawn on this context");
        return nullptr;
    }
    return overlay;
}

WindowOverlay::WindowOverlay(GLFWwindow* window, cc::GLView* view) : _window(window), _view(view) {}

bool WindowOverlay::setUp() {
    IMGUI_CHECKVERSION();
    _context = ImGui::CreateContext();
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing is written beside the game
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 2.0f;
    style.FrameBorderSize = 1.0f;

    // GLFW key numbers fit ImGui's key table.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;

    loadFonts();

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    _gl3 = version && std::atoi(version) >= 3;
    const bool ready = _gl3 ? ImGui_ImplOpenGL3_Init("#version 130") : ImGui_ImplOpenGL2_Init();
    if (!ready) return false;
    return true;
}

namespace {
// Text beyond ASCII (the menus' translated titles, typed accents) needs a font that has it:
// DejaVu for Latin, Greek, Cyrillic and symbols, WenQuanYi merged in for the other characters
// the overlay is given (Chinese, Japanese, Korean), baked as they first show up.
const ImWchar kBaseRanges[] = {0x0020, 0x00FF, 0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF,
                               0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0};
const char* const kBaseFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kWideFontFiles[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"};
} // namespace

void WindowOverlay::loadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // The atlas as tall as its glyphs need, not rounded up to a power of two (the context holds
    // every row of it).
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    _editFont = nullptr;
    const bool haveBase = access(kBaseFontFile, R_OK) == 0;
    const char* wide = nullptr;
    for (const char* file : kWideFontFiles)
        if (!wide && access(file, R_OK) == 0) wide = file;
    // The extra characters as ranges of one character each, ended by 0.
    _extraRanges.clear();
    for (unsigned int c : _extraGlyphs) {
        _extraRanges.push_back(static_cast<ImWchar>(c));
        _extraRanges.push_back(static_cast<ImWchar>(c));
    }
    _extraRanges.push_back(0);
    auto addFont = [&](float pixels) -> ImFont* {
        ImFont* font = nullptr;
        if (haveBase) font = io.Fonts->AddFontFromFileTTF(kBaseFontFile, pixels, nullptr, kBaseRanges);
        if (!font) {
            ImFontConfig config;
            config.SizePixels = pixels;
            font = io.Fonts->AddFontDefault(&config);
        }
        if (wide && _extraRanges.size() > 1) {
            ImFontConfig merge;
            merge.MergeMode = true; // the base font's own glyphs stay: only missing ones are added
            merge.FontNo = 0;
            io.Fonts->AddFontFromFileTTF(wide, pixels, &merge, _extraRanges.data());
        }
        return font;
    };
    addFont(kUiFontPixels);
    // The edit window's big font doubles the atlas: baked only once an edit box has shown.
    if (_editFontWanted) _editFont = addFont(kEditFontPixels);
    if (!haveBase && !_fontWarned) {
        cc::log("window: %s is missing; menus and dialogs show ASCII text only", kBaseFontFile);
        _fontWarned = true;
    }
    if (!wide && !_extraGlyphs.empty() && !_wideFontWarned) {
        cc::log("window: no WenQuanYi font is installed; Chinese, Japanese and Korean text shows as \"?\"");
        _wideFontWarned = true;
    }
}

void WindowOverlay::noteText(const std::string& text) {
    ImGui::SetCurrentContext(_context);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Fonts.empty()) return;
    const ImFont* font = atlas->Fonts[0];
    const char* at = text.c_str();
    const char* end = at + text.size();
    while (at < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        if (length <= 0) break;
        at += length;
        // Characters beyond the basic plane do not fit ImGui's 16-bit glyph table.
        if (c < 0x80 || c > 0xFFFF || c == 0xFFFD) continue;
        if (_extraGlyphs.size() >= kMaxExtraGlyphs || _extraGlyphs.count(c)) continue;
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
        _extraGlyphs.insert(c);
        _glyphsPending = true;
        wake();
    }
}

bool WindowOverlay::hasGlyph(unsigned int codepoint) const {
    ImGui::SetCurrentContext(_context);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return !atlas->Fonts.empty() && codepoint <= 0xFFFF &&
           atlas->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr;
}

WindowOverlay::~WindowOverlay() {
    endEditSession();
    if (!_context) return;
    dropKeptBar();
    ImGui::SetCurrentContext(_context);
    if (_gl3)
        ImGui_ImplOpenGL3_Shutdown();
    else
        ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(_context);
}

int WindowOverlay::menuBarHeight() const {
    player::PlayerMenuServiceWin* menu = menuService();
    if (!menu || menu->topLevelItems().empty()) return 0;
    ImGui::SetCurrentContext(_context);
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    return static_cast<int>(std::ceil(font->FontSize + ImGui::GetStyle().FramePadding.y * 2.0f));
}

// ---- input ----

void WindowOverlay::cursorMoved(double x, double y) {
    _cursorX = static_cast<float>(x);
    _cursorY = static_cast<float>(y);
    // Hover marks follow the pointer over the bar and whatever else the overlay shows, and
    // go when it leaves them.
    ImGui::SetCurrentContext(_context);
    const bool over = overBar(_cursorY) || drawsAt(_cursorX, _cursorY);
    if (over || _cursorOverOverlay) wake();
    _cursorOverOverlay = over;
}

bool WindowOverlay::overBar(float y) const { return y >= 0 && y < menuBarHeight(); }

bool WindowOverlay::buttonChanged(int button, bool pressed) {
    if (button < 0 || button >= 5) return _modal;
    ImGui::SetCurrentContext(_context);
    if (pressed) {
        const bool overMenu = _cursorY >= 0 && _cursorY < menuBarHeight();
        const bool ours = _modal || overMenu || drawsAt(_cursorX, _cursorY);
        _buttonOwner[button] = ours ? 1 : 2;
        if (ours || _editBox) wake();
        if (ours) {
            _buttonsDown[button] = true;
            _buttonsLatched[button] = true;
        } else if (_editBox) {
            // A press outside the edit window takes the focus from it.
            _buttonsDown[button] = true;
            _buttonsLatched[button] = true;
        }
        return ours;
    }
    _buttonsDown[button] = false;
    const bool ours = _buttonOwner[button] == 1 || _modal;
    _buttonOwner[button] = 0;
    if (ours) wake();
    return ours;
}

// Where the pointer is now (it may have moved since the last frame): an open menu takes
// every press (one outside it closes it), a shown window the presses on it.
bool WindowOverlay::drawsAt(float x, float y) const {
    const ImGuiContext& g = *_context;
    if (g.OpenPopupStack.Size > 0) return true;
    for (const ImGuiWindow* window : g.Windows)
        if (window->Active && !window->Hidden && !window->IsFallbackWindow && window->Rect().Contains(ImVec2(x, y)))
            return true;
    return false;
}

bool WindowOverlay::scrolled(double dx, double dy) {
    ImGui::SetCurrentContext(_context);
    if (!_modal && !drawsAt(_cursorX, _cursorY)) return false;
    wake();
    _wheel += static_cast<float>(dy);
    _wheelH += static_cast<float>(dx);
    return true;
}

bool WindowOverlay::keyChanged(int glfwKey, int action, int mods) {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    const bool typing = _modal || io.WantTextInput;
    if (action == GLFW_PRESS && !typing && runShortcut(glfwKey, mods)) return true;
    if (typing) wake();
    if (glfwKey >= 0 && glfwKey < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
        if (action == GLFW_RELEASE) {
            if (std::find(_keysLatched.begin(), _keysLatched.end(), glfwKey) != _keysLatched.end())
                _keysToRelease.push_back(glfwKey); // seen pressed for one frame first
            else
                io.KeysDown[glfwKey] = false;
        } else {
            io.KeysDown[glfwKey] = true;
            if (action == GLFW_PRESS) _keysLatched.push_back(glfwKey);
        }
    }
    // Escape ends the edit window's editing as it ends a text field's.
    if (!_modal && _editBox && glfwKey == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        _view->injectIMEEditingKey(static_cast<int>(cc::IMEEditingKey::Escape));
        return true;
    }
    return typing;
}

bool WindowOverlay::character(unsigned int codepoint) {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    if (!_modal && !io.WantTextInput) return false;
    wake();
    io.AddInputCharacter(codepoint);
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, codepoint);
    noteText(utf8);
    return true;
}

// The first enabled, shown item (not under a disabled menu) whose shortcut is the key runs.
bool WindowOverlay::runShortcut(int glfwKey, int mods) {
    player::PlayerMenuServiceWin* menu = menuService();
    if (!menu) return false;
    std::function<player::PlayerMenuItemWin*(const cc::Vector<player::PlayerMenuItemWin*>&)> find =
        [&](const cc::Vector<player::PlayerMenuItemWin*>& items) -> player::PlayerMenuItemWin* {
        for (player::PlayerMenuItemWin* item : items) {
            if (item->isSeparator() || item->isShownGrayed()) continue;
            if (!item->children().empty()) {
                if (player::PlayerMenuItemWin* found = find(item->children())) return found;
                continue;
            }
            int key = 0, keyMods = 0;
            if (parseMenuShortcut(item->getShortcutText(), key, keyMods) && key == glfwKey &&
                keyMods == (mods & kShortcutMods))
                return item;
        }
        return nullptr;
    };
    player::PlayerMenuItemWin* item = find(menu->topLevelItems());
    if (!item) return false;
    cc::WindowEvent event;
    event.kind = cc::WindowEvent::Kind::MenuCommand;
    event.commandId = item->getCommandId();
    _view->injectWindowEvent(event);
    return true;
}

// ---- frames ----

void WindowOverlay::beginFrame() {
    ImGui::SetCurrentContext(_context);
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0, fbWidth = 0, fbHeight = 0;
    glfwGetWindowSize(_window, &width, &height);
    glfwGetFramebufferSize(_window, &fbWidth, &fbHeight);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    if (width > 0 && height > 0)
        io.DisplayFramebufferScale =
            ImVec2(static_cast<float>(fbWidth) / width, static_cast<float>(fbHeight) / height);
    io.DeltaTime = 1.0f / 60; // the overlay animates nothing; a fixed step keeps it independent of the clock
    io.MousePos = _cursorX >= 0 ? ImVec2(_cursorX, _cursorY) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 5; ++i) {
        io.MouseDown[i] = _buttonsDown[i] || _buttonsLatched[i];
        _buttonsLatched[i] = false;
    }
    // The modifiers as the keys are (a key's own release still reports it held).
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    io.MouseWheel = _wheel;
    io.MouseWheelH = _wheelH;
    _wheel = _wheelH = 0;
    if (!_editFontWanted && editedBox()) {
        // An edit box took the keyboard: its edit window shows in this frame, in the big font.
        _editFontWanted = true;
        _glyphsPending = true;
    }
    if (_glyphsPending) {
        // New characters or the edit font were asked for: the atlas is baked again with them,
        // outside any frame.
        _glyphsPending = false;
        loadFonts();
        if (_gl3) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        } else {
            ImGui_ImplOpenGL2_DestroyFontsTexture();
            ImGui_ImplOpenGL2_CreateFontsTexture();
        }
    }
    if (_gl3)
        ImGui_ImplOpenGL3_NewFrame();
    else
        ImGui_ImplOpenGL2_NewFrame();
    // Once the font texture is on the context, the atlas's pixels (an 8-bit and a 32-bit copy)
    // are not read again: the glyphs' places stay, and new glyphs bake the atlas anew. The bar
    // drawn on the CPU keeps the 8-bit alpha (the texture's colour is white).
    if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32) {
        keepAtlasAlpha(io.Fonts);
        io.Fonts->ClearTexData();
    }
    ImGui::NewFrame();
    {
        std::lock_guard<std::mutex> lock(_spotLock);
        _drawing.clear();
    }
}

void WindowOverlay::endFrame() {
    ImGui::Render();
    _cpuBarFrame = drawBarOnCpu();
    if (!_cpuBarFrame) {
        // Drawn through GL and presented whole: the window's bar is this frame's.
        _cpuBarOnScreen = false;
        OverlayGlScope scope(_gl3);
        if (_gl3)
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        else
            ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    }
    ImGuiIO& io = ImGui::GetIO();
    for (int key : _keysToRelease) io.KeysDown[key] = false;
    _keysToRelease.clear();
    _keysLatched.clear();
    std::lock_guard<std::mutex> lock(_spotLock);
    _spots.swap(_drawing);
}

void WindowOverlay::recordSpot(const std::string& name) {
    // A window measuring itself (its first frames, hidden) is not where it will be shown.
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (!window || window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesCanSkipItems > 0 ||
        window->Appearing)
        return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    std::lock_guard<std::mutex> lock(_spotLock);
    _drawing[name] = {(min.x + max.x) / 2, (min.y + max.y) / 2};
}

void WindowOverlay::clearSpots() {
    std::lock_guard<std::mutex> lock(_spotLock);
    _spots.clear();
    _drawing.clear();
}

bool WindowOverlay::findSpot(const std::string& name, float& x, float& y) const {
    std::lock_guard<std::mutex> lock(_spotLock);
    auto it = _spots.find(name);
    if (it == _spots.end()) return false;
    x = it->second.first;
    y = it->second.second;
    return true;
}

bool WindowOverlay::drawOverFrame() {
    ImGui::SetCurrentContext(_context);
    _presentBelowBar = false;
    _putBar = false;
    _wholeFrame = _sizeSettle > 0;
    if (_sizeSettle > 0) --_sizeSettle;
    if (mayShowKeptBar()) {
        if (_cpuBarKept) {
            // The window keeps the bar drawn on the CPU; put again only when its pixels were lost.
            if (!_cpuBarOnScreen) {
                _putBar = true;
                _cpuBarOnScreen = true;
                ++_barCopies;
                ++_barPuts;
            }
            _presentBelowBar = true;
            _presentWidth = _cpuBarWidth;
            _presentRows = _cpuBarTop;
        } else if (_partialPresent && _barOnScreen && _barHeight > 0 && _barTop > 0) {
            // The window shows this very bar already: it stays, the rows below it are presented.
            _presentBelowBar = true;
            _presentWidth = _barWidth;
            _presentRows = _barTop;
        } else {
            showKeptBar();
            // This frame is presented whole, the bar with it.
            _barOnScreen = _partialPresent;
        }
        // Keys pressed and released meanwhile are seen as released by the next frame drawn.
        ImGuiIO& io = ImGui::GetIO();
        for (int key : _keysToRelease) io.KeysDown[key] = false;
        _keysToRelease.clear();
        _keysLatched.clear();
        return false;
    }
    _barOnScreen = false;
    beginFrame();
    drawMenuBar(true);
    drawEditWindow();
    endFrame();
    ++_framesDrawn;
    if (_settle > 0) --_settle;
    if (_settle == 0 && !_barKept) keepBar();

    // What the frame asked for runs once ImGui's frame is over (scripts may open dialogs).
    if (_editBox) {
        cc::ui::EditBox* box = _editBox;
        box->retain();
        if (_editChanged) {
            _editChanged = false;
            box->setTextFromEditWindow(_editText);
            if (box->getText() != _editText) _editResync = true;
        }
        box->release();
    }
    std::vector<int> commands;
    commands.swap(_pendingCommands);
    for (int id : commands) {
        cc::WindowEvent event;
        event.kind = cc::WindowEvent::Kind::MenuCommand;
        event.commandId = id;
        _view->injectWindowEvent(event);
    }
    return true;
}

// ---- the kept menu bar ----

bool WindowOverlay::mayShowKeptBar() {
    if (_settle > 0 || !_barKept || _modal || _glyphsPending || _editBox || !_pendingCommands.empty()) return false;
    // What the bar shows changed, or an edit box took the keyboard (its edit window shows).
    if (player::PlayerMenuItemWin::changeCount() != _drawnMenuChanges || menuBarHeight() != _barMenuHeight ||
        editedBox()) {
        wake();
        return false;
    }
    return _context->OpenPopupStack.Size == 0;
}

bool WindowOverlay::barAlone() const {
    if (_modal || _editBox || _context->OpenPopupStack.Size > 0) return false;
    for (const ImGuiWindow* window : _context->Windows)
        if (window->Active && !window->Hidden && !window->IsFallbackWindow && std::strcmp(window->Name, "##MainMenuBar") != 0)
            return false;
    return true;
}

void WindowOverlay::keepAtlasAlpha(ImFontAtlas* atlas) {
    if (!_cpuBarPossible) return;
    const int width = atlas->TexWidth, height = atlas->TexHeight;
    const size_t texels = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
    _atlasAlpha.clear();
    _atlasWidth = _atlasHeight = 0;
    if (texels == 0) return;
    if (atlas->TexPixelsAlpha8) {
        _atlasAlpha.assign(atlas->TexPixelsAlpha8, atlas->TexPixelsAlpha8 + texels);
    } else if (atlas->TexPixelsRGBA32) {
        _atlasAlpha.resize(texels);
        for (size_t i = 0; i < texels; ++i) _atlasAlpha[i] = static_cast<uint8_t>(atlas->TexPixelsRGBA32[i] >> 24);
    } else {
        return;
    }
    _atlasAlpha.shrink_to_fit();
    _atlasWidth = width;
    _atlasHeight = height;
}

bool WindowOverlay::drawBarOnCpu() {
    if (!_cpuBarPossible || _atlasAlpha.empty() || !barAlone()) return false;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) return false;
    // The framebuffer as the GL renderer sizes it, and the bar's rows as the kept bar has them.
    const int fbWidth = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
    const int fbHeight = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    const int height = static_cast<int>(data->DisplaySize.y);
    const int menu = menuBarHeight();
    const int rows = height > 0 ? std::min(fbHeight, menu * fbHeight / height) : 0;
    constexpr int kMaxWidth = 16384, kMaxRows = 1024;
    if (rows <= 0 || fbWidth <= 0 || fbWidth > kMaxWidth || rows > kMaxRows) return false;
    static_assert(sizeof(ImDrawIdx) == sizeof(uint16_t), "16-bit indices");
    static_assert(sizeof(ImDrawVert) == sizeof(barraster::Vertex) && offsetof(ImDrawVert, uv) == 8 &&
                      offsetof(ImDrawVert, col) == 16,
                  "ImGui's vertex layout");
    // What lies under the bar in GL's frame does not show through: its background is opaque.
    _cpuDrawing.assign(static_cast<size_t>(fbWidth) * rows, 0);
    barraster::Image image{_cpuDrawing.data(), fbWidth, rows};
    const barraster::Alpha8 texture{_atlasAlpha.data(), _atlasWidth, _atlasHeight};
    const ImTextureID fontTexture = ImGui::GetIO().Fonts->TexID;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Only the font texture is on the CPU; a callback needs GL.
            if (cmd.UserCallback || cmd.TextureId != fontTexture) return false;
            if (cmd.ElemCount == 0) continue;
            if (cmd.VtxOffset >= static_cast<unsigned>(list->VtxBuffer.Size) ||
                cmd.IdxOffset + static_cast<size_t>(cmd.ElemCount) > static_cast<size_t>(list->IdxBuffer.Size))
                return false;
            const float clip[4] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            const barraster::Box box = barraster::scissorFor(clip, data->DisplayPos.x, data->DisplayPos.y,
                                                             data->FramebufferScale.x, data->FramebufferScale.y, fbHeight);
            if (box.empty()) continue;
            const auto* vertices = reinterpret_cast<const barraster::Vertex*>(list->VtxBuffer.Data + cmd.VtxOffset);
            if (!barraster::drawTriangles(image, vertices, list->VtxBuffer.Size - cmd.VtxOffset,
                                          list->IdxBuffer.Data + cmd.IdxOffset, cmd.ElemCount, &texture, box,
                                          data->DisplayPos.x, data->DisplayPos.y, data->FramebufferScale.x,
                                          data->FramebufferScale.y))
                return false;
        }
    }
    ++_cpuBarFrames;
    // Frames just after the window's size changed are presented whole, as GL's frame may not
    // have the size the window reports yet, and the bar is put over them. Else only the rows
    // below the bar are presented, and the bar is put when its picture changed or the window
    // lost it.
    const bool whole = _wholeFrame;
    if (whole || !_cpuBarOnScreen || fbWidth != _cpuBarWidth || rows != _cpuBarRows || _cpuDrawing != _cpuBar) {
        _cpuBar.swap(_cpuDrawing);
        _cpuBarWidth = fbWidth;
        _cpuBarRows = rows;
        _putBar = true;
        ++_barPuts;
    }
    _cpuBarOnScreen = true;
    _cpuBarTop = fbHeight - rows;
    _presentBelowBar = !whole;
    _presentWidth = fbWidth;
    _presentRows = _cpuBarTop;
    return true;
}

void WindowOverlay::keepBar() {
    if (_cpuBarFrame) {
        // The bar drawn on the CPU is kept as the window shows it.
        _barMenuHeight = menuBarHeight();
        _drawnMenuChanges = _drawnMenuChangesThisFrame;
        _cpuBarKept = true;
        _barKept = true;
        return;
    }
    _cpuBarKept = false;
    // Only the bar alone is kept: nothing else of the overlay (a menu, an edit window) is open.
    if (!_gl3 || !glBlitFramebuffer || !glGenFramebuffers || !barAlone()) return;
    int width = 0, height = 0, fbWidth = 0, fbHeight = 0;
    glfwGetWindowSize(_window, &width, &height);
    glfwGetFramebufferSize(_window, &fbWidth, &fbHeight);
    const int menu = menuBarHeight();
    const int rows = height > 0 ? std::min(fbHeight, menu * fbHeight / height) : 0;
    _barMenuHeight = menu;
    _drawnMenuChanges = _drawnMenuChangesThisFrame;
    if (rows <= 0 || fbWidth <= 0) {
        _barHeight = 0; // no bar: nothing to show again
        _barKept = true;
        return;
    }
    // The framebuffers and scissor as the state layer has them (no query of GL's); every
    // change below goes through it, and the target state comes back whole at the end.
    const TargetStateScope target;
    if (!_barTexture || _barWidth != fbWidth || _barHeight != rows) {
        dropKeptBar();
        glGenTextures(1, &_barTexture);
        cc::GL::bindTexture2D(0, _barTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fbWidth, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &_barFramebuffer);
        cc::GL::bindDrawFramebuffer(_barFramebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _barTexture, 0);
        const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) {
            dropKeptBar();
            return;
        }
        _barWidth = fbWidth;
        _barHeight = rows;
    }
    _barTop = fbHeight - rows;
    target.forBlit();
    cc::GL::bindReadFramebuffer(0);
    cc::GL::bindDrawFramebuffer(_barFramebuffer);
    glBlitFramebuffer(0, _barTop, fbWidth, fbHeight, 0, 0, fbWidth, rows, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    _barKept = true;
}

void WindowOverlay::showKeptBar() {
    if (_barHeight <= 0) return;
    ++_barCopies;
    const TargetStateScope target;
    target.forBlit();
    cc::GL::bindReadFramebuffer(_barFramebuffer);
    cc::GL::bindDrawFramebuffer(0);
    glBlitFramebuffer(0, 0, _barWidth, _barHeight, 0, _barTop, _barWidth, _barTop + _barHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

void WindowOverlay::dropKeptBar() {
    if (_barFramebuffer) {
        glDeleteFramebuffers(1, &_barFramebuffer);
        cc::GL::forgetFramebuffer(_barFramebuffer);
    }
    if (_barTexture) {
        glDeleteTextures(1, &_barTexture);
        cc::GL::forgetTexture(_barTexture);
    }
    _barFramebuffer = _barTexture = 0;
    _barWidth = _barHeight = 0;
    _barKept = false;
    _barOnScreen = false;
}

void WindowOverlay::drawModalFrame(const std::function<void()>& body) {
    _barOnScreen = false;
    _cpuBarOnScreen = false;
    beginFrame();
    drawMenuBar(false);
    body();
    endFrame();
}

void WindowOverlay::drawMenuBar(bool active) {
    _drawnMenuChangesThisFrame = player::PlayerMenuItemWin::changeCount();
    player::PlayerMenuServiceWin* menu = menuService();
    if (!menu || menu->topLevelItems().empty()) return;
    if (!ImGui::BeginMainMenuBar()) return;
    drawMenuItems(itemsOf(menu->topLevelItems()), active);
    ImGui::EndMainMenuBar();
}

void WindowOverlay::drawMenuItems(const std::vector<player::PlayerMenuItemWin*>& items, bool active) {
    const bool topLevel = !items.empty() && items.front()->getParent() && items.front()->getParent()->getItemId() == "__ROOT__";
    for (player::PlayerMenuItemWin* item : items) {
        if (item->isSeparator()) {
            if (!topLevel) ImGui::Separator();
            continue;
        }
        ImGui::PushID(item->getCommandId());
        const std::string title = shownTitle(item->getItemTitle());
        noteText(title);
        noteText(item->getShortcutText());
        const bool enabled = active && !item->isShownGrayed();
        if (!item->children().empty() || (topLevel && item->isGroupItem())) {
            const bool open = ImGui::BeginMenu(title.c_str(), enabled);
            recordSpot(item->getItemId());
            if (open) {
                drawMenuItems(itemsOf(item->children()), active);
                ImGui::EndMenu();
            }
        } else {
            const std::string shortcut = item->getShortcutText();
            const bool clicked = ImGui::MenuItem(title.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                                                 item->isShownChecked(), enabled);
            recordSpot(item->getItemId());
            if (clicked && enabled) _pendingCommands.push_back(item->getCommandId());
        }
        ImGui::PopID();
    }
}

// ---- the edit window ----

void WindowOverlay::endEditSession() {
    if (!_editBox) return;
    // Let go at the end of the frame: the box may be the last holder of things still in use.
    _editBox->autorelease();
    _editBox = nullptr;
    _editText.clear();
    _editWasActive = false;
    _editChanged = false;
    _editResync = false;
}

int WindowOverlay::editCallback(ImGuiInputTextCallbackData* data) {
    auto* self = static_cast<WindowOverlay*>(data->UserData);
    cc::ui::EditBox* box = self->_editBox;
    if (!box) return 0;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && self->_editResync) {
        // The box refused some of the text (its mode or length): the field shows what it kept.
        self->_editResync = false;
        const std::string& kept = box->getText();
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, kept.c_str(), kept.c_str() + kept.size());
        self->_editText = kept;
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const int limit = box->getMaxLength();
        const size_t length = static_cast<size_t>(data->BufTextLen);
        if (limit > 0 && characterCount(data->Buf, length) > static_cast<size_t>(limit)) {
            const size_t cut = characterStart(data->Buf, length, static_cast<size_t>(limit));
            data->DeleteChars(static_cast<int>(cut), static_cast<int>(length - cut));
        }
        self->_editChanged = true;
    }
    return 0;
}

cc::ui::EditBox* WindowOverlay::editedBox() {
    return dynamic_cast<cc::ui::EditBox*>(cc::IMEDispatcher::sharedDispatcher()->getAttachedDelegate());
}

void WindowOverlay::drawEditWindow() {
    cc::ui::EditBox* box = editedBox();
    auto* player = dynamic_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance());
    auto* service = player ? dynamic_cast<player::PlayerEditBoxServiceWin*>(player->editBoxService()) : nullptr;
    if (box != _editBox) {
        endEditSession();
        if (box) {
            _editBox = box;
            box->retain();
            _editText = box->getText();
            _editFocus = true;
        }
    }
    if (!_editBox || !service) return;
    const bool multiLine = _editBox->getInputMode() == cc::ui::EditBox::InputMode::ANY;
    const player::EditWindowState& state = multiLine ? service->multiLineEdit() : service->singleLineEdit();
    if (!state.shown || !_editBox->isViewDisplayed()) return;

    const float zoom = _view->getFrameZoomFactor() > 0 ? _view->getFrameZoomFactor() : 1.0f;
    const float top = static_cast<float>(menuBarHeight());
    ImGui::SetNextWindowPos(ImVec2(state.x * zoom, top + state.y * zoom));
    ImGui::SetNextWindowSize(ImVec2(std::max(8.0f, state.width * zoom), std::max(8.0f, state.height * zoom)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(8, 8));
    const cc::Color4B& colour = _editBox->getFontColor();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(colour.r, colour.g, colour.b, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 235));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 235));
    const ImGuiWindowFlags windowFlags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    // Text the box took another way (typed before the window had the focus, or set by a script).
    if (!_editChanged && _editBox->getText() != _editText) {
        if (_editWasActive)
            _editResync = true;
        else
            _editText = _editBox->getText();
    }
    noteText(_editText);
    if (ImGui::Begin("##edit window", nullptr, windowFlags)) {
        // The big font is baked before the frame that first shows the window; should it be
        // missing, the bar's font stands in at the same size.
        ImGui::PushFont(_editFont ? _editFont : ImGui::GetIO().Fonts->Fonts[0]);
        const float pixels = std::max(6.0f, _editBox->getFontSize() * zoom);
        ImGui::SetWindowFontScale(pixels / (_editFont ? kEditFontPixels : kUiFontPixels));
        if (_editFocus) {
            ImGui::SetKeyboardFocusHere();
            _editFocus = false;
        }
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
        if (_editBox->getInputFlag() == cc::ui::EditBox::InputFlag::PASSWORD && !multiLine)
            flags |= ImGuiInputTextFlags_Password;
        bool entered = false;
        if (multiLine) {
            ImGui::InputTextMultiline("##text", &_editText, ImVec2(-1, -1), flags, &WindowOverlay::editCallback, this);
        } else {
            ImGui::SetNextItemWidth(-1);
            entered = ImGui::InputText("##text", &_editText, flags | ImGuiInputTextFlags_EnterReturnsTrue,
                                       &WindowOverlay::editCallback, this);
        }
        recordSpot("edit window");
        const bool active = ImGui::IsItemActive();
        ImGui::PopFont();
        if (entered) {
            // The return key: the box takes the text first, then ends with its return event.
            _view->injectIMEText("\n");
        } else if (_editWasActive && !active) {
            // The focus went elsewhere: the editing ends there.
            _view->injectIMEEditingKey(static_cast<int>(cc::IMEEditingKey::Escape));
        }
        _editWasActive = active;
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}
