-- Dialog answers given on the command line ("-dialog-answer", twice) reach the
-- dialogs in order; a third dialog finds the list used up: cancelled, never shown.
local function fail(why)
    release_print("FAIL " .. why)
    os.exit(1)
end

local answers = {}
for _ = 1, 3 do
    openAlbum(function(path) answers[#answers + 1] = path end)
end
if #answers ~= 3 then fail("openAlbum called its function " .. #answers .. " times") end
if answers[1] ~= "/tmp/chosen image.png" then fail("first answer: " .. tostring(answers[1])) end
if answers[2] ~= "/tmp/second.png" then fail("second answer: " .. tostring(answers[2])) end
if answers[3] ~= "" then fail("third answer: " .. tostring(answers[3])) end
release_print("player_dialogs ok")
os.exit(0)
