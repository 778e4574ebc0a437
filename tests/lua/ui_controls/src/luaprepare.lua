-- An error in main.lua ends the fixture at once with its message (instead of a run that never ends).
function __G__TRACKBACK__(message)
    release_print("FAIL error: " .. tostring(message))
    release_print(debug.traceback())
    os.exit(1)
end
