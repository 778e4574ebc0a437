-- Instance rows called with a dot and nothing at all (argc -1). Units whose rows never
-- look at their receiver before the count (physics, experimental, simple audio, builder,
-- studio, loader, the old labels, and their hand-written rows) raise the count error;
-- units that test the receiver first (the core unit, ui, 3d, spine ...) raise the
-- receiver error. Given a count that fits, every row still refuses a missing receiver.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local raises, count_error, plain_count_error = checks.raises, checks.count_error, checks.plain_count_error

local function receiver_error(binding) return "invalid 'self' in function '" .. binding .. "'" end

local rows = {
    -- Count error first.
    {cc.PhysicsBody, "getMass", count_error("cc.PhysicsBody:getMass", -1, 0)},
    {cc.PhysicsBody, "addMass", count_error("cc.PhysicsBody:addMass", -1, 1)},
    {cc.PhysicsBody, "removeShape", count_error("cc.PhysicsBody:removeShape", -1, 1)},
    {cc.PhysicsWorld, "getGravity", count_error("cc.PhysicsWorld:getGravity", -1, 0)},
    {cc.PhysicsBody, "getJoints", count_error("getJoints", -1, 0)},
    {cc.PhysicsShapeBox, "getPoints", count_error("getPoints", -1, 1)},
    {cc.PhysicsWorld, "rayCast", count_error("rayCast", -1, 4)},
    {cc.PhysicsWorld, "queryPoint", count_error("queryPoint", -1, 3)},
    {cc.EventListenerPhysicsContact, "registerScriptHandler",
     "'registerScriptHandler' has wrong number of arguments: -1, was expecting 2\n"},
    {ccexp.TMXLayer, "getLayerName", count_error("ccexp.TMXLayer:getLayerName", -1, 0)},
    {ccexp.TMXLayer, "getTileGIDAt", count_error("ccexp.TMXLayer:getTileGIDAt", -1, 1)},
    {cc.SimpleAudioEngine, "getEffectsVolume", count_error("cc.SimpleAudioEngine:getEffectsVolume", -1, 0)},
    {cc.SimpleAudioEngine, "preloadMusic", count_error("cc.SimpleAudioEngine:preloadBackgroundMusic", -1, 1)},
    {cc.CCBReader, "getCCBRootPath", count_error("cc.CCBReader:getCCBRootPath", -1, 0)},
    {cc.CCBReader, "load", plain_count_error("cc.CCBReader:load", -1, 1)},
    {cc.CCBAnimationManager, "setCallFuncForLuaCallbackNamed",
     plain_count_error("cc.CCBAnimationManager:setCallFuncForLuaCallbackNamed", -1, 1)},
    {ccs.Frame, "setTween", count_error("ccs.Frame:setTween", -1, 1)},
    {ccs.Bone, "getIgnoreMovementBoneData",
     "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: -1, was expecting 0\n"},
    {cc.CSLoader, "getJsonPath", count_error("cc.CSLoader:getJsonPath", -1, 0)},
    {cc.LabelTTF, "getString", count_error("cc.LabelTTF:getString", -1, 0)},
    {cc.TMXLayer, "getTileGIDAt", count_error("cc.TMXLayer:getTileGIDAt", -1, 1)},
    -- Receiver error first.
    {cc.Node, "getTag", receiver_error("lua_cc_Node_getTag")},
    {cc.Node, "setPosition", receiver_error("lua_cc_Node_setPosition")},
    {ccui.Widget, "setEnabled", receiver_error("lua_cc_ui_Widget_setEnabled")},
    {cc.ScrollView, "getContainer", receiver_error("lua_cc_extension_ScrollView_getContainer")},
}
for _, row in ipairs(rows) do
    local class, name, message = row[1], row[2], row[3]
    local label = (class and tostring(name)) or "missing class"
    if not class or not class[name] then
        checks.fail(label, "no such row")
    else
        raises(label .. " with nothing", message, class[name])
    end
end

-- A count that fits but no receiver: never a call through nothing.
raises("getMass with nil", receiver_error("lua_cc_physics_PhysicsBody_getMass"), cc.PhysicsBody.getMass, nil)
raises("addMass with nil", receiver_error("lua_cc_physics_PhysicsBody_addMass"), cc.PhysicsBody.addMass, nil, 1)
raises("removeShape with nil", receiver_error("lua_cc_physics_PhysicsBody_removeShape"), cc.PhysicsBody.removeShape, nil, 1)
raises("getJoints with nil", receiver_error("lua_cc_physics_PhysicsBody_getJoints"), cc.PhysicsBody.getJoints, nil)
raises("getTileGIDAt with nil", receiver_error("lua_cc_experimental_TMXLayer_getTileGIDAt"), ccexp.TMXLayer.getTileGIDAt,
    nil, {x = 0, y = 0})
raises("getString with nil", receiver_error("lua_cc_LabelTTF_getString"), cc.LabelTTF.getString, nil)
-- A conversion that fails is told before the receiver is looked at.
raises("addMass conversion", "invalid arguments in function 'lua_cc_physics_PhysicsBody_addMass'", cc.PhysicsBody.addMass,
    nil, {})

checks.finish("missing_receiver")
