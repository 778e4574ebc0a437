-- The extension unit in module "cc": its nineteen classes with their bases, the hand-written
-- additions of the installer, and the scroll and table views driven over frames.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local ok, err = pcall(function()
    local registry = debug.getregistry()
    -- Registration: each class after its base, in the unit's order.
    local classes = {
        {"AssetsManagerEx", "cc.Ref"}, {"ParticleSystem3D", "cc.Node"}, {"Control", "cc.Layer"},
        {"ControlHuePicker", "cc.Control"}, {"TableViewCell", "cc.Node"}, {"ControlStepper", "cc.Control"},
        {"AssetsManager", "cc.Node"}, {"ControlColourPicker", "cc.Control"},
        {"PUParticleSystem3D", "cc.ParticleSystem3D"}, {"ControlButton", "cc.Control"},
        {"ControlSlider", "cc.Control"}, {"ControlSaturationBrightnessPicker", "cc.Control"},
        {"ScrollView", "cc.Layer"}, {"Manifest", "cc.Ref"}, {"ControlPotentiometer", "cc.Control"},
        {"EventAssetsManagerEx", "cc.EventCustom"}, {"TableView", "cc.ScrollView"},
        {"EventListenerAssetsManagerEx", "cc.EventListenerCustom"}, {"ControlSwitch", "cc.Control"},
    }
    for _, c in ipairs(classes) do
        local t = cc[c[1]]
        if type(t) ~= "table" or registry["cc." .. c[1]] ~= t then
            fail("class " .. c[1], "missing")
        elseif getmetatable(t) ~= registry[c[2]] then
            fail("base of " .. c[1], "not linked to " .. c[2])
        end
    end
    check("cc.ParticlePool is no type", registry["cc.ParticlePool"], nil)
end)
if not ok then fail("script error", err) end
checks.finish("extension")
