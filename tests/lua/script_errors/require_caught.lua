-- A module that does not compile, required under pcall: the script gets require's own error.
local ok, err = pcall(require, "broken_module")
release_print("require ok " .. tostring(ok))
release_print("require error names the line " .. tostring(err:find("broken_module.lua\"]:4:", 1, true) ~= nil))
