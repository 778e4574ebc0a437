-- The desktop's clipboard through the window (run under a virtual X server with xclip):
-- what a script copies is what another X client pastes, and the other way round.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, read_file = checks.fail, checks.check, checks.read_file
local director = cc.Director:getInstance()
local base = os.tmpname() -- a file of our own; the paste lands beside it

-- Runs frames, which also serve our clipboard to other programs, until done() is true
-- or a generous minute has passed.
local function frames_until(done)
    local deadline = os.time() + 60
    repeat
        director:mainLoop(1 / 60)
        if done() then return true end
    until os.time() > deadline
    return false
end

-- Has xclip paste the clipboard while the frames run, and checks what it pasted.
local function paste_checked(name, expected)
    local pasted, part = base .. ".pasted", base .. ".part"
    os.execute(string.format("(timeout 60 xclip -o -selection clipboard > '%s'; mv '%s' '%s') >/dev/null 2>&1 &",
                             part, part, pasted))
    if frames_until(function() return read_file(pasted) ~= nil end) then
        check(name, read_file(pasted), expected)
    else
        fail(name, "no paste within a minute")
    end
    os.remove(pasted)
end

local ok, err = pcall(function()
    -- A script's text pasted by xclip while the frames run.
    copyToClipboard("héllo")
    check("our own text back at once", getClipboardData(), "héllo")
    paste_checked("pasted by xclip", "héllo")

    -- Text xclip copies is what the script reads, once xclip owns the clipboard.
    local offered = "wörld ✓ " .. string.rep("x", 100)
    local source = base .. ".offered"
    local f = assert(io.open(source, "wb"))
    f:write(offered)
    f:close()
    -- xclip serves one request and ends; the frames go on while it takes the clipboard.
    os.execute(string.format("xclip -i -selection clipboard -loops 1 '%s' >/dev/null 2>&1", source))
    local seen
    if not frames_until(function()
        seen = getClipboardData()
        return seen ~= "héllo"
    end) then
        fail("xclip took the clipboard", "still ours after a minute")
    end
    check("text copied by xclip", seen, offered)

    -- Invalid UTF-8 from another program is repaired, never handed on raw.
    f = assert(io.open(source, "wb"))
    f:write("a\255\254b")
    f:close()
    os.execute(string.format("xclip -i -selection clipboard -loops 1 '%s' >/dev/null 2>&1", source))
    -- Between the two xclips nothing owns the clipboard, which reads as empty.
    frames_until(function()
        seen = getClipboardData()
        return seen ~= offered and seen ~= ""
    end)
    check("invalid UTF-8 repaired", seen, "a\239\191\189\239\191\189b")
    os.remove(source)

    -- A large text (17 MB, more than X takes in one request) goes to another program's paste
    -- in increments while the frames run (it once ended the host with X's BadLength).
    local big = string.rep("0123456789abcdef", 17 * 65536) .. "✓"
    copyToClipboard(big)
    check("a large text is copied", getClipboardData() == big, true)
    paste_checked("a large text pasted by xclip", big)

    -- A text over the clipboard's limit (64 MiB) is not copied: the paste gets what was there before.
    copyToClipboard("before")
    local huge = string.rep("z", 64 * 1024 * 1024 + 1)
    copyToClipboard(huge)
    check("a text over the limit is not copied", getClipboardData(), "before")
    huge, big = nil, nil
    collectgarbage()
    paste_checked("pasted after the refused copy", "before")
end)
if not ok then fail("fixture", err) end
os.remove(base)
checks.finish("clipboard_desktop")
