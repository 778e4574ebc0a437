-- A module with a typo on its last line.
local M = {}
return M.
