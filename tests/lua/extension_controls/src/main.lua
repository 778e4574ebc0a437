-- The extension's controls and 3D particle systems: rows of each kind, the telling rows'
-- departures and error forms, control event handlers by mask, values changed in code,
-- a handler that removes its control, and particle systems stepped over frames.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises, count_error = checks.fail, checks.check, checks.near, checks.raises, checks.count_error

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
director:runWithScene(scene)
director:mainLoop(0)

local NORMAL, HIGHLIGHTED, DISABLED, SELECTED = 1, 2, 4, 8
local TOUCH_DOWN, DRAG_INSIDE, VALUE_CHANGED = 1, 2, 256

local function blank(w, h)
    local sprite = cc.Sprite:create()
    sprite:setTextureRect({x = 0, y = 0, width = w, height = h})
    return sprite
end
local function invalid(class, row) return "invalid arguments in function 'lua_cc_extension_" .. class .. "_" .. row .. "'" end

local ok, err = pcall(function()
    -- The base control: states and the event handlers by mask.
    local control = cc.Control:create()
    check("control class", tolua.type(control), "cc.Control")
    check("new control", tolua.type(cc.Control:new()), "cc.Control")
    check("setEnabled chains", control:setEnabled(false), control)
    check("disabled state", control:getState(), DISABLED)
    control:setEnabled(true)
    control:setSelected(true)
    check("selected state", control:getState(), SELECTED)
    control:setSelected(false)
    control:setHighlighted(true)
    check("highlighted", control:isHighlighted(), true)
    check("highlighted state", control:getState(), HIGHLIGHTED)
    control:setHighlighted(false)
    check("normal state", control:getState(), NORMAL)
    check("no hidden parent", control:hasVisibleParents(), true)
    local holder = cc.Node:create()
    holder:addChild(control)
    holder:setVisible(false)
    check("hidden parent", control:hasVisibleParents(), false)
    check("isTouchInside refuses a non-touch", select(2, pcall(control.isTouchInside, control, {})),
          invalid("Control", "isTouchInside"))
    raises("receiver test", "invalid 'self' in function 'lua_cc_extension_Control_getState'", control.getState, cc.Node:create())
    raises("count error", count_error("cc.Control:setEnabled", 0, 1), control.setEnabled, control)

    local calls = {}
    local function recorder(name)
        return function(sender, mask)
            calls[#calls + 1] = name .. ":" .. mask
            check("sender is the control", sender, control)
        end
    end
    local function fire(mask)
        calls = {}
        control:sendActionsForControlEvents(mask)
        return table.concat(calls, " ")
    end
    control:registerControlEventHandler(recorder("f"), 3)
    check("mask 3 calls f once per bit, with the whole mask", fire(3), "f:3 f:3")
    check("bit 1 alone", fire(2), "f:2")
    control:registerControlEventHandler(recorder("x"), 512)
    control:registerControlEventHandler(recorder("y"), 0)
    check("masks 512 and 0 record nothing", fire(3 + 512), "f:515 f:515")
    control:unregisterControlEventHandler(3)
    check("unregister removes the lowest bit only", fire(1), "")
    check("the released id under bit 1 calls nothing", fire(2), "")
    control:registerControlEventHandler(recorder("f"), 1)
    control:registerControlEventHandler(recorder("g"), 1)
    check("g replaces f", fire(1), "g:1")
    control:registerControlEventHandler(nil, 1)
    check("nil clears the kind", fire(1), "")
    raises("register count", "cc.Control:registerControlEventHandler function of Control has wrong number of arguments: 1, was expecting 2\n",
           control.registerControlEventHandler, control, recorder("f"))
    raises("unregister count", "cc.Control:unregisterControlEventHandler function of Control  has wrong number of arguments: 0, was expecting 1\n",
           control.unregisterControlEventHandler, control)

    -- Slider: values in code report VALUE_CHANGED; the create overloads.
    local slider = cc.ControlSlider:create(blank(200, 20), blank(200, 20), blank(10, 10))
    check("slider class", tolua.type(slider), "cc.ControlSlider")
    local values = {}
    slider:registerControlEventHandler(function(s, mask) values[#values + 1] = s:getValue() end, VALUE_CHANGED)
    slider:setMaximumValue(10)
    slider:setValue(4)
    slider:setValue(4)
    slider:setValue(20)
    check("changes heard", table.concat(values, " "), "4 10")
    check("maximum", slider:getMaximumValue(), 10)
    check("allowed maximum follows", slider:getMaximumAllowedValue(), 10)
    slider:setMinimumValue(12)
    check("minimum above maximum moves it", slider:getMaximumValue(), 13)
    check("value held within", slider:getValue(), 12)
    check("thumb sprite", tolua.type(slider:getThumbSprite()), "cc.Sprite")
    check("no selected thumb", slider:getSelectedThumbSprite(), nil)
    check("three nil sprites give nil", cc.ControlSlider:create(nil, nil, nil), nil)
    check("four nil file names give nil", cc.ControlSlider:create(nil, nil, nil, nil), nil)
    check("four sprites", tolua.type(cc.ControlSlider:create(blank(9, 9), blank(9, 9), blank(9, 9), blank(9, 9))), "cc.ControlSlider")
    raises("slider create count", count_error("cc.ControlSlider:create", 2, 4, "overloads"), cc.ControlSlider.create, cc.ControlSlider, 1, 2)
    raises("initWithSprites count", count_error("cc.ControlSlider:initWithSprites", 2, 3), slider.initWithSprites, slider, blank(1, 1), blank(1, 1))
    raises("setBackgroundSprite conversion", invalid("ControlSlider", "setBackgroundSprite"), slider.setBackgroundSprite, slider, cc.Node:create())

    -- A handler that removes its control during its own event.
    local parent = cc.Node:create()
    scene:addChild(parent)
    local doomed = cc.ControlSlider:create(blank(100, 10), blank(100, 10), blank(5, 5))
    parent:addChild(doomed)
    local removed = 0
    doomed:registerControlEventHandler(function(s)
        removed = removed + 1
        s:removeFromParent()
        s:setValue(0.5) -- the control still lives for the rest of its event
    end, VALUE_CHANGED)
    doomed:setValue(1)
    check("removing handler ran for both changes", removed, 2)
    check("control left its parent", parent:getChildrenCount(), 0)

    -- Button: titles and colours per state, sizes and margins, the create overloads.
    local button = cc.ControlButton:create("Play", "", 12)
    check("button class", tolua.type(button), "cc.ControlButton")
    check("title of normal", button:getTitleForState(NORMAL), "Play")
    button:setTitleForState("Down", HIGHLIGHTED)
    check("state without title falls back", button:getTitleForState(DISABLED), "Play")
    button:setTitleColorForState({r = 10, g = 20, b = 30}, HIGHLIGHTED)
    button:setHighlighted(true)
    check("current title", button:getCurrentTitle(), "Down")
    local colour = button:getCurrentTitleColor()
    check("current title colour", colour.r .. "," .. colour.g .. "," .. colour.b, "10,20,30")
    check("not pushed by code", button:isPushed(), false)
    button:setHighlighted(false)
    button:setMargins(5, 3)
    check("margins", button:getHorizontalOrigin() .. "," .. button:getVerticalMargin(), "5,3")
    local title = button:getTitleLabel():getContentSize()
    local size = button:getContentSize()
    check("adjusted to its title", size.width .. "x" .. size.height, (title.width + 10) .. "x" .. (title.height + 6))
    button:setPreferredSize({width = 300, height = 70})
    check("preferred size", button:getContentSize().width, 300)
    check("zoom by default", button:getZoomOnTouchDown(), true)
    near("scale ratio", button:getScaleRatio(), 1.1)
    button:setTitleTTFSizeForState(20, NORMAL)
    check("ttf size", button:getTitleTTFSizeForState(SELECTED), 20)
    check("title label of a state", tolua.type(button:getTitleLabelForState(NORMAL)), "cc.Label")
    check("label anchor", button:getLabelAnchorPoint().x, 0.5)
    check("no-argument create", tolua.type(cc.ControlButton:create()), "cc.ControlButton")
    check("label and nil background", cc.ControlButton:create(cc.Label:create(), nil), nil)
    raises("button create fits no candidate", count_error("cc.ControlButton:create", 3, 3, "overloads"),
           cc.ControlButton.create, cc.ControlButton, {}, {}, {})
    raises("initWithLabelAndBackgroundSprite conversion", invalid("ControlButton", "initWithLabelAndBackgroundSprite"),
           button.initWithLabelAndBackgroundSprite, button, cc.Label:create(), cc.Node:create(), true)

    -- Stepper: steps, bounds, wrapping.
    local stepper = cc.ControlStepper:create(blank(40, 30), blank(40, 30))
    check("stepper class", tolua.type(stepper), "cc.ControlStepper")
    stepper:setStepValue(5)
    stepper:setValue(98)
    check("within range", stepper:getValue(), 98)
    stepper:setValue(105)
    check("stops at the maximum", stepper:getValue(), 100)
    stepper:setWraps(true)
    stepper:setValue(101)
    check("wraps to the minimum", stepper:getValue(), 0)
    local sent = 0
    stepper:registerControlEventHandler(function() sent = sent + 1 end, VALUE_CHANGED)
    stepper:setValueWithSendingEvent(3, false)
    stepper:setValueWithSendingEvent(4, true)
    check("only the sending form reports", sent, 1)
    check("continuous", stepper:isContinuous(), true)
    check("minus label", tolua.type(stepper:getMinusLabel()), "cc.Label")
    raises("stepper create count", count_error("cc.ControlStepper:create", 1, 2, true), cc.ControlStepper.create, cc.ControlStepper, blank(1, 1))

    -- Switch: on and off by code, its create and setOn forms.
    local toggle = cc.ControlSwitch:create(blank(60, 20), blank(60, 20), blank(60, 20), blank(20, 20))
    check("switch class", tolua.type(toggle), "cc.ControlSwitch")
    check("starts on", toggle:isOn(), true)
    check("setOn chains", toggle:setOn(false), toggle)
    toggle:setOn(true, true)
    check("two-flag form", toggle:isOn(), true)
    check("not moved", toggle:hasMoved(), false)
    check("with labels", tolua.type(cc.ControlSwitch:create(blank(60, 20), blank(60, 20), blank(60, 20), blank(20, 20),
                                                           cc.Label:create(), cc.Label:create())), "cc.ControlSwitch")
    raises("switch create count", count_error("cc.ControlSwitch:create", 5, 6, "overloads"), cc.ControlSwitch.create,
           cc.ControlSwitch, blank(1, 1), blank(1, 1), blank(1, 1), blank(1, 1), cc.Label:create())
    raises("setOn count", count_error("cc.ControlSwitch:setOn", 3, 2), toggle.setOn, toggle, true, true, true)
    raises("initWithMaskSprite count", count_error("cc.ControlSwitch:initWithMaskSprite", 5, 4), toggle.initWithMaskSprite,
           toggle, blank(1, 1), blank(1, 1), blank(1, 1), blank(1, 1), cc.Label:create())

    -- Potentiometer: values and its geometry rows.
    local knob = cc.ControlPotentiometer:new()
    check("knob init", knob:initWithTrackSprite_ProgressTimer_ThumbSprite(blank(100, 100), cc.ProgressTimer:create(blank(100, 100)), blank(9, 9)), true)
    knob:setValue(0.5)
    check("progress follows", knob:getProgressTimer():getPercentage(), 50)
    knob:potentiometerBegan({x = 50, y = 100})
    knob:potentiometerMoved({x = 100, y = 50})
    near("a quarter turn", knob:getValue(), 0.75)
    near("angle", knob:angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint({x = 0, y = 0}, {x = 1, y = 0}, {x = 0, y = 0}, {x = 0, y = 1}), 90)
    check("distance", knob:distanceBetweenPointAndPoint({x = 0, y = 0}, {x = 3, y = 4}), 5)
    check("previous location", knob:getPreviousLocation().x, 100)
    check("missing images give nil", cc.ControlPotentiometer:create("no-track.png", "no-progress.png", "no-thumb.png"), nil)
    raises("knob create count", count_error("cc.ControlPotentiometer:create", 1, 3, true), cc.ControlPotentiometer.create, cc.ControlPotentiometer, "a")

    -- Colour pickers.
    local picker = cc.ControlColourPicker:create()
    check("colour picker class", tolua.type(picker), "cc.ControlColourPicker")
    local hue = picker:getHuePicker()
    check("hue picker", tolua.type(hue), "cc.ControlHuePicker")
    local square = picker:getcolourPicker()
    check("saturation picker", tolua.type(square), "cc.ControlSaturationBrightnessPicker")
    local reported = 0
    picker:registerControlEventHandler(function() reported = reported + 1 end, VALUE_CHANGED)
    hue:setHue(120)
    picker:hueSliderValueChanged(hue, VALUE_CHANGED)
    local c = picker:getColor()
    check("green from the hue", c.r .. "," .. c.g .. "," .. c.b, "0,255,0")
    check("the picker reported", reported, 1)
    near("hue percentage", hue:getHuePercentage(), 1 / 3)
    check("saturation", square:getSaturation(), 1)
    check("brightness", square:getBrightness(), 1)
    check("background", tolua.type(square:getBackground()), "cc.Sprite")
    local free = cc.ControlHuePicker:create(cc.Node:create(), {x = 5, y = 6})
    check("start position", free:getStartPos().y, 6)
    raises("hue create count", count_error("cc.ControlHuePicker:create", 1, 2, true), cc.ControlHuePicker.create, cc.ControlHuePicker, cc.Node:create())
    raises("saturation create count", count_error("cc.ControlSaturationBrightnessPicker:create", 0, 2, true),
           cc.ControlSaturationBrightnessPicker.create, cc.ControlSaturationBrightnessPicker)

    -- 3D particle systems: state stepped over frames.
    local system = cc.PUParticleSystem3D:create()
    check("pu class", tolua.type(system), "cc.PUParticleSystem3D")
    check("new base system", tolua.type(cc.ParticleSystem3D:new()), "cc.ParticleSystem3D")
    scene:addChild(system)
    check("stopped", system:getState(), 0)
    check("start chains", system:startParticleSystem(), system)
    check("running", system:getState(), 1)
    for _ = 1, 4 do director:mainLoop(0.25) end
    near("time since start", system:getTimeElapsedSinceStart(), 1.0)
    system:pauseParticleSystem()
    check("paused", system:getState(), 2)
    director:mainLoop(0.25)
    near("paused time stands", system:getTimeElapsedSinceStart(), 1.0)
    system:resumeParticleSystem()
    system:forceUpdate(0.5)
    near("forced step", system:getTimeElapsedSinceStart(), 1.5)
    system:stopParticleSystem()
    check("no particles", system:getAliveParticleCount(), 0)
    check("default quota", system:getParticleQuota(), 500)
    system:setParticleQuota(20)
    system:setKeepLocal(true)
    check("keep local", system:isKeepLocal(), true)
    local blend = system:getBlendFunc()
    check("blend", blend.src .. "," .. blend.dst, "1,771")
    system:setMaterialName("fire")
    system:setDefaultWidth(7)
    local copy = system:clone()
    check("clone class", tolua.type(copy), "cc.PUParticleSystem3D")
    check("clone quota", copy:getParticleQuota(), 20)
    check("clone material", copy:getMaterialName(), "fire")
    check("clone width", copy:getDefaultWidth(), 7)
    check("no render", system:getRender(), nil)
    check("nil emitter converts", system:setEmitter(nil), system)
    raises("an object is no emitter", invalid("ParticleSystem3D", "setEmitter"), system.setEmitter, system, cc.Node:create())
    raises("an object is no listener", invalid("PUParticleSystem3D", "addListener"), system.addListener, system, {})
    raises("particles have no Lua form", invalid("PUParticleSystem3D", "makeParticleLocal"), system.makeParticleLocal, system, {})
    raises("makeParticleLocal count", count_error("cc.PUParticleSystem3D:makeParticleLocal", 0, 1), system.makeParticleLocal, system)
    raises("create count", count_error("cc.PUParticleSystem3D:create", 3, 2, "overloads"), cc.PUParticleSystem3D.create,
           cc.PUParticleSystem3D, "a", "b", "c")
    system:setPosition3D({x = 10, y = 20, z = 30})
    local first, second = system:getDerivedPosition(), system:getDerivedPosition()
    check("derived position", first.x .. "," .. first.y .. "," .. first.z, "10,20,30")
    check("a new table each call", rawequal(first, second), false)
    system:setScale(2)
    check("derived scale", system:getDerivedScale().x, 2)
    check("rotationOffset gives the receiver", system:rotationOffset({x = 1, y = 2, z = 3}), system)
    check("no parent system", system:getParentParticleSystem(), nil)
    check("the pool has no Lua type", system:getParticlePool(), system)
    raises("pool count", count_error("cc.ParticleSystem3D:getParticlePool", 1, 0), system.getParticlePool, system, 1)

    -- A particle file in a format the engine does not read creates nothing.
    local path = cc.FileUtils:getInstance():getWritablePath() .. "extension_controls_fire.pu"
    local file = assert(io.open(path, "w"))
    file:write("system fire\n{\n}\n")
    file:close()
    check("unknown particle format", cc.PUParticleSystem3D:create(path), nil)
    check("init refuses it too", cc.PUParticleSystem3D:new():initWithFilePath(path), false)
    check("missing material", cc.PUParticleSystem3D:create(path, "missing.material"), nil)
    os.remove(path)

    -- A particle script of the engine's own format loads, emits and counts its particles.
    file = assert(io.open(path, "w"))
    file:write('{"format": "particle-script-3d", "version": 1, "system": {"techniques": [' ..
        '{"quota": 50, "emitters": [{"type": "point", "rate": 10, "lifetime": 10}], "render": {"type": "quad"}}]}}')
    file:close()
    local loaded = cc.PUParticleSystem3D:create(path)
    check("script loads", tolua.type(loaded), "cc.PUParticleSystem3D")
    scene:addChild(loaded)
    loaded:startParticleSystem()
    for _ = 1, 10 do director:mainLoop(0.1) end
    check("script emits", loaded:getAliveParticleCount(), 10)
    loaded:stopParticleSystem()
    check("stopped script", loaded:getAliveParticleCount(), 0)
    os.remove(path)
    check("ParticleSystem3D:create answers its class", tolua.type(cc.ParticleSystem3D:create()), "cc.ParticleSystem3D")
end)
if not ok then fail("script error", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("extension_controls")
