// What the window draws over the game's frame with Dear ImGui: the player's menu bar (above
// the frame: the window is taller by its height), the native edit window over an edit box
// being edited, and modal dialogs. It takes the window's input first and says what it kept;
// the rest goes to the game. Drawn after the game's frame and before the swap, with the GL
// state the game left saved and restored around it.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct GLFWwindow;
struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;

namespace cc {
class GLView;
namespace ui {
class EditBox;
}
} // namespace cc
namespace player {
class PlayerMenuItemWin;
}

// A menu item's shortcut text ("Ctrl+Shift+R", "F5", "Alt+X", "Ctrl+-") as a GLFW key and
// modifier bits; false for a text that names no key.
bool parseMenuShortcut(const std::string& text, int& glfwKey, int& mods);

class WindowOverlay {
public:
    // Null (and a log line) when the overlay cannot draw on the window's current context.
    static std::unique_ptr<WindowOverlay> create(GLFWwindow* window, cc::GLView* view);
    ~WindowOverlay();

    // The menu bar's height in window pixels; 0 while the menu has no entries.
    int menuBarHeight() const;

    // The window's input. Each answers true when the overlay keeps it from the game.
    void cursorMoved(double x, double y);
    bool buttonChanged(int button, bool pressed);
    bool scrolled(double dx, double dy);
    bool keyChanged(int glfwKey, int action, int mods);
    bool character(unsigned int codepoint);

    // After the game's frame, before the swap. The menu bar alone, unchanged (no item, input
    // over it or size changed for a few frames), is not drawn again: its last drawing is
    // copied back over the game's frame. True when ImGui drew (and set the viewport back).
    bool drawOverFrame();
    // The window or its framebuffer changed size: the next frames draw the bar anew.
    void sizeChanged() {
        _sizeSettle = kSettleFrames;
        wake();
    }
    // The window can present part of its frame without a swap (set by the window): once the
    // kept bar is on screen, the frames after leave it there and present only the rows below
    // it, until the bar changes or the window is exposed.
    void setPartialPresent(bool possible) {
        _partialPresent = possible;
        _barOnScreen = false;
        _cpuBarOnScreen = false;
    }
    // The window can also put pixels drawn on the CPU on its top rows (set by the window, once
    // partial presents are possible): the menu bar alone is then drawn on the CPU and put
    // there, never through GL, and every frame presents only the rows below it. A menu open,
    // the edit window or a dialog goes through GL as without.
    void setCpuBar(bool possible) {
        _cpuBarPossible = possible && _partialPresent;
        _cpuBarOnScreen = false;
    }
    // The X server lost (some of) what the window showed: the next frame shows the bar again.
    void exposed() {
        _barOnScreen = false;
        _cpuBarOnScreen = false;
    }
    // After drawOverFrame(): the rectangle of framebuffer rows to present (from the bottom,
    // the rows below the bar, the whole width), or false when the whole frame is presented.
    bool presentBelowBar(int& width, int& rows) const {
        width = _presentWidth;
        rows = _presentRows;
        return _presentBelowBar;
    }
    // After drawOverFrame(): the bar drawn on the CPU, to put on the window's top `rows` rows
    // (0x00RRGGBB, `width` pixels a row); null when the window shows it already.
    const uint32_t* barToPut(int& width, int& rows) const {
        width = _cpuBarWidth;
        rows = _cpuBarRows;
        return _putBar ? _cpuBar.data() : nullptr;
    }
    // Frames that showed the kept bar again: copied into the frame, or its pixels put on the
    // window again.
    uint64_t barCopies() const { return _barCopies; }
    // Frames that put the bar drawn on the CPU on the window (new drawings and kept ones).
    uint64_t barPuts() const { return _barPuts; }
    // Frames whose menu bar was drawn on the CPU.
    uint64_t cpuBarFrames() const { return _cpuBarFrames; }
    // Frames the overlay drew with ImGui (the others showed the kept menu bar).
    uint64_t framesDrawn() const { return _framesDrawn; }
    // One frame of a modal dialog: the menu bar (inactive) and `body`, which draws with ImGui.
    // Input reaches nothing else while dialogs run.
    void drawModalFrame(const std::function<void()>& body);
    void setModal(bool modal) {
        _modal = modal;
        clearSpots();
        wake();
    }
    bool isModal() const { return _modal; }

    // Where an entry was last drawn (its centre, in window pixels): menu items by menu id,
    // dialog buttons and fields by their names. Read from any thread (tests drive the
    // window from outside); false when it was not drawn.
    bool findSpot(const std::string& name, float& x, float& y) const;
    void recordSpot(const std::string& name);
    // Text about to be drawn: characters no loaded font has are baked in (from the CJK font)
    // before the next frame. At most kMaxExtraGlyphs such characters are kept.
    void noteText(const std::string& text);
    bool hasGlyph(unsigned int codepoint) const;
    static constexpr size_t kMaxExtraGlyphs = 4096;
    // The big font for edit windows (null until an edit box first takes the keyboard) and its
    // pixel size.
    ImFont* editFont() const { return _editFont; }
    float editFontPixels() const { return kEditFontPixels; }

private:
    WindowOverlay(GLFWwindow* window, cc::GLView* view);
    bool setUp();
    void loadFonts();
    void beginFrame();
    void endFrame();
    void drawMenuBar(bool active);
    void drawMenuItems(const std::vector<player::PlayerMenuItemWin*>& items, bool active);
    void drawEditWindow();
    // The edit box that has the keyboard, or null.
    static cc::ui::EditBox* editedBox();
    void endEditSession();
    bool runShortcut(int glfwKey, int mods);
    bool drawsAt(float x, float y) const;
    void clearSpots();
    // After ImGui::Render(): the menu bar alone drawn on the CPU into _cpuBar (and marked to be
    // put when it differs from what the window shows); false when it must go through GL.
    bool drawBarOnCpu();
    // Nothing of the overlay but the menu bar is shown (no menu, edit window or dialog).
    bool barAlone() const;
    void keepAtlasAlpha(ImFontAtlas* atlas);
    // The menu bar as last drawn, kept in a texture (GL 3 framebuffer blits).
    bool mayShowKeptBar();
    void keepBar();
    void showKeptBar();
    void dropKeptBar();
    void wake() {
        _settle = kSettleFrames;
        _barKept = false;
        _barOnScreen = false;
    }
    bool overBar(float y) const;
    static int editCallback(struct ImGuiInputTextCallbackData* data);

    static constexpr float kUiFontPixels = 15.0f;
    // Frames drawn after any change before the bar is kept: hover marks and popups take one
    // or two frames to settle.
    static constexpr int kSettleFrames = 3;
    static constexpr float kEditFontPixels = 32.0f;

    GLFWwindow* _window;
    cc::GLView* _view;
    ImGuiContext* _context = nullptr;
    bool _gl3 = false;
    bool _modal = false;
    ImFont* _editFont = nullptr;
    bool _editFontWanted = false; // an edit box has shown: the atlas holds the big font from then on
    std::set<unsigned int> _extraGlyphs; // characters baked from the CJK font
    std::vector<unsigned short> _extraRanges;
    bool _glyphsPending = false;
    bool _fontWarned = false, _wideFontWarned = false;
    float _cursorX = -1, _cursorY = -1;
    // Buttons and keys pressed since the last frame stay down for one frame, so a press and
    // a release that arrive together are both seen.
    bool _buttonsDown[5] = {};
    bool _buttonsLatched[5] = {};
    int _buttonOwner[5] = {}; // 1 the overlay has the press, 2 the game
    std::vector<int> _keysLatched;
    std::vector<int> _keysToRelease;
    float _wheel = 0, _wheelH = 0;
    std::vector<int> _pendingCommands;

    uint64_t _framesDrawn = 0;
    int _settle = kSettleFrames;
    uint64_t _drawnMenuChanges = 0, _drawnMenuChangesThisFrame = 0;
    int _barMenuHeight = 0;         // window pixels, when kept
    bool _cursorOverOverlay = false;
    bool _barKept = false;
    bool _partialPresent = false;  // the window can present the rows below the bar alone
    bool _barOnScreen = false;     // the window shows the kept bar (presented whole since kept)
    bool _presentBelowBar = false; // this frame: only the rows below the bar are presented
    uint64_t _barCopies = 0;
    int _presentWidth = 0, _presentRows = 0; // the rows below the bar, when presented alone
    // The bar drawn on the CPU: the font texture's alpha (kept when the atlas's own copy goes),
    // the drawing the window shows or is to show, and this frame's drawing.
    bool _cpuBarPossible = false;
    bool _cpuBarFrame = false;    // this frame drew the bar on the CPU
    bool _cpuBarKept = false;     // the kept bar is _cpuBar (not the GL texture)
    bool _cpuBarOnScreen = false; // the window shows _cpuBar
    bool _putBar = false;         // this frame puts _cpuBar on the window
    // Frames after the window's size changed (and the first ones): GL's frame may not have the
    // size the window reports yet, so they are presented whole, the bar put over them.
    int _sizeSettle = kSettleFrames;
    bool _wholeFrame = true;
    std::vector<uint8_t> _atlasAlpha;
    int _atlasWidth = 0, _atlasHeight = 0;
    std::vector<uint32_t> _cpuBar, _cpuDrawing;
    int _cpuBarWidth = 0, _cpuBarRows = 0, _cpuBarTop = 0; // framebuffer pixels; top row from the bottom
    uint64_t _barPuts = 0, _cpuBarFrames = 0;
    unsigned int _barTexture = 0, _barFramebuffer = 0;
    int _barWidth = 0, _barHeight = 0, _barTop = 0; // framebuffer pixels; top row from the bottom

    // The edit box whose edit window is shown (retained) and the text being edited.
    cc::ui::EditBox* _editBox = nullptr;
    std::string _editText;
    bool _editFocus = false;
    bool _editWasActive = false;
    bool _editResync = false;
    bool _editChanged = false;

    mutable std::mutex _spotLock;
    std::map<std::string, std::pair<float, float>> _spots;
    std::map<std::string, std::pair<float, float>> _drawing;
};
