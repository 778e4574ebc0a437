-- An error anywhere ends the run at once with its message.
function __G__TRACKBACK__(message)
    release_print("FAIL error: " .. tostring(message))
    os.exit(1)
end
