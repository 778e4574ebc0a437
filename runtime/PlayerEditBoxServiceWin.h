// The native edit windows (single- and multi-line) over the game window. Without a
// window system they are kept as state: where each is, whether it is shown, which
// one has the focus and the font both use.
#pragma once
#include "engine/base/Types.h"
#include "engine/ui/UIEditBox.h"
#include "runtime/PlayerProtocol.h"

namespace cc {
class GLView;
}

namespace player {

class PlayerEditBoxServiceProtocol : public PlayerServiceProtocol {
public:
    // `rect` is in the window's client pixels; fractions are cut off.
    virtual void showSingleLineEdit(const cc::Rect& rect) = 0;
    virtual void showMultiLineEdit(const cc::Rect& rect) = 0;
    virtual void setFont(const std::string& faceName, int points) = 0;
};

struct EditWindowState {
    bool shown = false;
    bool focused = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// Also the engine edit boxes' native edit window: a box that starts editing shows the
// single- or multi-line window over itself in its font.
class PlayerEditBoxServiceWin : public PlayerEditBoxServiceProtocol, public cc::ui::EditBox::EditWindowHost {
public:
    PlayerEditBoxServiceWin(cc::GLView* parent, int pixelsPerInch);
    ~PlayerEditBoxServiceWin() override;
    void showEditWindow(const cc::Rect& framePixels, bool multiLine, const std::string& fontName, int fontSize) override;

    void showSingleLineEdit(const cc::Rect& rect) override;
    void showMultiLineEdit(const cc::Rect& rect) override;
    // The font's height is given in pixels, negative (a character height, not a cell height).
    void setFont(const std::string& faceName, int points) override;

    const EditWindowState& singleLineEdit() const { return _singleLine; }
    const EditWindowState& multiLineEdit() const { return _multiLine; }
    bool hasFont() const { return _hasFont; }
    const std::string& fontFaceName() const { return _fontFace; }
    int fontHeight() const { return _fontHeight; }

    // -(points * pixelsPerInch / 72), rounded to the nearest pixel.
    static int fontHeightFor(int points, int pixelsPerInch);

private:
    void show(EditWindowState& window, const cc::Rect& rect);

    cc::GLView* _parent;
    int _pixelsPerInch;
    EditWindowState _singleLine;
    EditWindowState _multiLine;
    bool _hasFont = false;
    std::string _fontFace;
    int _fontHeight = 0;
};

} // namespace player
