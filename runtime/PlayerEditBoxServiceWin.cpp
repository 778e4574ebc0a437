// Edit windows kept as state.
#include "runtime/PlayerEditBoxServiceWin.h"
#include <algorithm>
#include <climits>

namespace player {

// Keeps the state of two edit windows, one single-line and one multi-line, that share one font.
// showEditWindow sets the font and then picks the window; both paths end in show, which cuts the
// rectangle to whole pixels and moves the focus.
PlayerEditBoxServiceWin::PlayerEditBoxServiceWin(cc::GLView* parent, int pixelsPerInch)
    : _parent(parent), _pixelsPerInch(pixelsPerInch) {}

PlayerEditBoxServiceWin::~PlayerEditBoxServiceWin() {
    // Unregisters only itself, so a host set later stays in place.
    if (cc::ui::EditBox::getEditWindowHost() == this) cc::ui::EditBox::setEditWindowHost(nullptr);
}

void PlayerEditBoxServiceWin::showEditWindow(const cc::Rect& framePixels, bool multiLine, const std::string& fontName,
                                             int fontSize) {
    setFont(fontName, fontSize);
    if (multiLine)
        showMultiLineEdit(framePixels);
    else
        showSingleLineEdit(framePixels);
}

void PlayerEditBoxServiceWin::show(EditWindowState& window, const cc::Rect& rect) {
    window.x = static_cast<int>(rect.origin.x);
    window.y = static_cast<int>(rect.origin.y);
    window.width = static_cast<int>(rect.size.width);
    window.height = static_cast<int>(rect.size.height);
    window.shown = true;
    // Both flags are cleared before one is set, so at most one window has the focus; the other
    // stays shown.
    _singleLine.focused = false;
    _multiLine.focused = false;
    window.focused = true;
}

void PlayerEditBoxServiceWin::showSingleLineEdit(const cc::Rect& rect) { show(_singleLine, rect); }

void PlayerEditBoxServiceWin::showMultiLineEdit(const cc::Rect& rect) { show(_multiLine, rect); }

int PlayerEditBoxServiceWin::fontHeightFor(int points, int pixelsPerInch) {
    // Rounded half away from zero, in 64 bits so no product overflows.
    const long long product = static_cast<long long>(points) * pixelsPerInch;
    // Adding 36, half of 72, rounds to the nearest pixel: 12 points at 96 per inch give 1152, and
    // 1188 / 72 = 16, returned as -16.
    const long long pixels = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return -static_cast<int>(std::max<long long>(std::min<long long>(pixels, INT_MAX), -INT_MAX));
}

void PlayerEditBoxServiceWin::setFont(const std::string& faceName, int points) {
    _hasFont = false;
    _fontFace = faceName;
    _fontHeight = fontHeightFor(points, _pixelsPerInch);
    _hasFont = true;
}

} // namespace player
