-- An error anywhere in the game or the driver ends the run at once with its message.
function __G__TRACKBACK__(message)
    release_print("FAIL error: " .. tostring(message))
    release_print(debug.traceback())
    os.exit(1)
end
