-- A typo on the last line: the chunk does not compile, so nothing of it runs.
release_print("main ran")
local x =
