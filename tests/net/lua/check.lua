-- Shared by the test scripts: collects failures and raises them all at the end.
local check = { failures = {} }

function check.fail(what) check.failures[#check.failures + 1] = what end

function check.ok(value, what) if not value then check.fail(what) end end

function check.eq(got, expected, what)
  if got ~= expected then
    check.fail(string.format("%s: got %q, expected %q", what, tostring(got), tostring(expected)))
  end
end

-- The error of fn(...) must contain `text` (plain).
function check.raises(text, what, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then return check.fail(what .. ": no error") end
  if not string.find(tostring(err), text, 1, true) then
    check.fail(string.format("%s: error %q lacks %q", what, tostring(err), text))
  end
end

function check.done()
  if #check.failures > 0 then error(table.concat(check.failures, "\n"), 0) end
end

return check
