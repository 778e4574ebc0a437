-- The engine's key numbers and script-handler kinds that the game uses.
return {
    ESCAPE = 6,
    LEFT = 26, RIGHT = 27, UP = 28, DOWN = 29,
    SPACE = 59,

    KEY_PRESSED = 38, KEY_RELEASED = 39,
    TOUCH_BEGAN = 40, TOUCH_MOVED = 41, TOUCH_ENDED = 42, TOUCH_CANCELLED = 43,
    CONTACT_BEGIN = 53,
}
