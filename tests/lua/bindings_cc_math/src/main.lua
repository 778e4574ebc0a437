-- The matrix and vector globals on plain tables, and the cc.utils module.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, near, raises = checks.fail, checks.check, checks.near, checks.raises

local function matrix_near(name, got, want)
    if type(got) ~= "table" then return fail(name, "got " .. tostring(got) .. ", want a matrix") end
    check(name .. " size", #got, 16)
    for i = 1, 16 do near(name .. "[" .. i .. "]", got[i], want[i]) end
end

local function fields_near(name, got, want, keys)
    if type(got) ~= "table" then return fail(name, "got " .. tostring(got) .. ", want a table") end
    for _, k in ipairs(keys) do
        if want[k] == nil then
            check(name .. "." .. k, got[k], nil)
        else
            near(name .. "." .. k, got[k], want[k])
        end
    end
end
local XYZ, XYZW = {"x", "y", "z", "w"}, {"x", "y", "z", "w"}

local function nothing(name, ...)
    check(name .. " returns nothing", select("#", ...), 0)
end

local I = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
local half_pi = math.pi / 2
local s45 = math.sqrt(0.5)
-- Translation (1, 2, 3) after a quarter turn about Z after scaling by 2 (column-major).
local TRS = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}
local rot_z = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
local move_x = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}
local scale2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}

local ok, err = pcall(function()

-- Inverse: of a known transform, of a general matrix (product with it is the identity),
-- and a singular matrix comes back unchanged.
matrix_near("inverse TRS", mat4_getInversed(TRS), {0, -0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0.5, 0, -1, 0.5, -1.5, 1})
local G = {2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 4, 2, 5, -1, 0, 1}
matrix_near("inverse x G", mat4_multiply(mat4_getInversed(G), G), I)
matrix_near("G x inverse", mat4_multiply(G, mat4_getInversed(G)), I)
local zero = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
matrix_near("singular inverse", mat4_getInversed(zero), zero)

-- Products: the identity leaves a matrix as it is; the order of the factors matters.
matrix_near("I x TRS", mat4_multiply(I, TRS), TRS)
matrix_near("TRS x I", mat4_multiply(TRS, I), TRS)
matrix_near("move x scale", mat4_multiply(move_x, scale2), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1})
matrix_near("scale x move", mat4_multiply(scale2, move_x), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1})

-- Transforming vectors: numbers give x, y, z; a Vec4 gives x, y, z, w.
local p = mat4_transformVector(TRS, 1, 0, 0, 1)
fields_near("point", p, {x = 1, y = 4, z = 3}, XYZW)
fields_near("point, sixth ignored", mat4_transformVector(TRS, 1, 0, 0, 1, "ignored"), {x = 1, y = 4, z = 3}, XYZW)
fields_near("direction", mat4_transformVector(TRS, {x = 1, y = 0, z = 0, w = 0}), {x = 0, y = 2, z = 0, w = 0}, XYZW)
fields_near("vec4, third ignored", mat4_transformVector(TRS, {x = 0, y = 0, z = 1, w = 1}, 7),
    {x = 1, y = 2, z = 5, w = 1}, XYZW)
fields_near("missing fields read as 0", mat4_transformVector(TRS, {x = 1}), {x = 0, y = 2, z = 0, w = 0}, XYZW)

-- Constructors.
local rz = mat4_createRotationZ(TRS, half_pi)
matrix_near("rotation z", rz, rot_z)
fields_near("(1,0,0) turned a quarter about z", mat4_transformVector(rz, 1, 0, 0, 1), {x = 0, y = 1, z = 0}, XYZ)
matrix_near("rotation about axis z", mat4_createRotation({x = 0, y = 0, z = 1}, half_pi), rot_z)
matrix_near("rotation about unnormalised axis", mat4_createRotation({x = 0, y = 0, z = 5}, half_pi), rot_z)
matrix_near("rotation about x", mat4_createRotation({x = 1, y = 0, z = 0}, half_pi),
    {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})
matrix_near("rotation of a quaternion", mat4_createRotation({x = 0, y = 0, z = s45, w = s45}), rot_z)
matrix_near("rotation of the identity quaternion", mat4_createRotation({w = 1}), I)
local t_numbers, t_table = mat4_createTranslation(1, 2, 3), mat4_createTranslation({x = 1, y = 2, z = 3})
matrix_near("translation of numbers", t_numbers, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})
matrix_near("translation of a Vec3", t_table, t_numbers)
matrix_near("set identity", mat4_setIdentity(TRS), I)

-- Translating moves along the matrix's own axes.
matrix_near("identity translated", mat4_translate(I, {x = 1, y = 0, z = 0}), move_x)
matrix_near("rotation translated", mat4_translate(rot_z, {x = 1, y = 0, z = 0}),
    {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1})

-- Decomposition: the requested parts only, each a fresh table; placeholders' values unused.
local all = mat4_decompose(TRS, {x = 9}, {x = 9}, {x = 9})
fields_near("scale", all.scale, {x = 2, y = 2, z = 2}, XYZ)
fields_near("rotation", all.rotation, {x = 0, y = 0, z = s45, w = s45}, XYZW)
fields_near("translation", all.translation, {x = 1, y = 2, z = 3}, XYZ)
local only_rotation = mat4_decompose(TRS, nil, {}, nil)
fields_near("rotation only", only_rotation.rotation, {x = 0, y = 0, z = s45, w = s45}, XYZW)
check("rotation only: scale", only_rotation.scale, nil)
check("rotation only: translation", only_rotation.translation, nil)
local only_translation = mat4_decompose(TRS, nil, nil, {})
fields_near("translation only", only_translation.translation, {x = 1, y = 2, z = 3}, XYZ)
check("translation only: rotation", only_translation.rotation, nil)
local mirrored = mat4_decompose({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {}, {}, nil)
fields_near("mirrored scale", mirrored.scale, {x = 1, y = 1, z = -1}, XYZ)
fields_near("mirrored rotation", mirrored.rotation, {x = 0, y = 0, z = 0, w = 1}, XYZW)
local turned = mat4_decompose(mat4_createRotation({x = 1, y = 0, z = 0}, math.pi), nil, {}, nil)
fields_near("half turn about x", turned.rotation, {x = 1, y = 0, z = 0, w = 0}, XYZW)

-- Cross products, with and without a destination (whose values are unused).
local crosses = {
    {{x = 1, y = 0, z = 0}, {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}},
    {{x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = 1, y = 0, z = 0}},
    {{x = 0, y = 1, z = 0}, {x = 1, y = 0, z = 0}, {x = 0, y = 0, z = -1}},
    {{x = 2, y = 3, z = 4}, {x = 5, y = 6, z = 7}, {x = -3, y = 6, z = -3}},
}
for i, case in ipairs(crosses) do
    fields_near("cross " .. i, vec3_cross(case[1], case[2]), case[3], XYZ)
    fields_near("cross into dst " .. i, vec3_cross(case[1], case[2], {x = 8, y = 8, z = 8}), case[3], XYZ)
end

-- A wrong count or an unreadable argument returns nothing, raising no error.
local fifteen = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}
nothing("inverse of 15 numbers", mat4_getInversed(fifteen))
nothing("inverse of a string", mat4_getInversed("matrix"))
nothing("multiply by 15 numbers", mat4_multiply(I, fifteen))
nothing("transform, 4 arguments", mat4_transformVector(I, 1, 2, 3))
nothing("transform, number for a Vec4", mat4_transformVector(I, 1))
nothing("transform, string coordinate", mat4_transformVector(I, 1, "b", 3, 1))
nothing("decompose, nothing requested", mat4_decompose(TRS, nil, nil, nil))
nothing("decompose, unreadable placeholder", mat4_decompose(TRS, 5, nil, nil))
nothing("decompose, unreadable matrix", mat4_decompose(fifteen, {}, {}, {}))
nothing("translate without a vector", mat4_translate(I))
nothing("translate by a number", mat4_translate(I, 1))
nothing("rotation z without an angle", mat4_createRotationZ(I))
nothing("rotation z of 15 numbers", mat4_createRotationZ(fifteen, 1))
nothing("identity of 15 numbers", mat4_setIdentity(fifteen))
nothing("identity, 2 arguments", mat4_setIdentity(I, I))
nothing("translation of 2 numbers", mat4_createTranslation(1, 2))
nothing("translation of a number", mat4_createTranslation(1))
nothing("rotation, no arguments", mat4_createRotation())
nothing("rotation, string angle", mat4_createRotation({x = 0, y = 0, z = 1}, "quarter"))
nothing("rotation, 3 arguments", mat4_createRotation({z = 1}, 1, 2))
nothing("cross of one vector", vec3_cross({x = 1}))
nothing("cross with a number", vec3_cross({x = 1}, 2))
nothing("cross into a number", vec3_cross({x = 1}, {y = 1}, 3))

-- cc.utils: children found by name, in order.
local director = cc.Director:getInstance()
local scene = cc.Scene:create()
local root = cc.Node:create()
scene:addChild(root)
local function child(parent, name)
    local node = cc.Node:create()
    node:setName(name)
    parent:addChild(node)
    return node
end
local a1, b, a2 = child(root, "a"), child(root, "b"), child(root, "a")
local deep = child(b, "a")
local found = cc.utils:findChildren(root, "a")
check("findChildren count", #found, 2)
check("findChildren first", found[1], a1)
check("findChildren second", found[2], a2)
local everywhere = cc.utils:findChildren(root, "//a")
check("findChildren everywhere", #everywhere, 3)
check("findChildren pattern", #cc.utils:findChildren(root, "[ab]"), 3)
check("findChildren none", #cc.utils:findChildren(root, "zzz"), 0)
check("findChildren no name", #cc.utils:findChildren(root), 0)
check("findChild", cc.utils.findChild(root, "b"), b)
check("findChild path", cc.utils.findChild(root, "b/a"), deep)
check("findChild none", cc.utils.findChild(root, "zzz"), nil)
check("findChild keeps the node's class", tolua.type(cc.utils.findChild(scene, "//b")), "cc.Node")
raises("findChildren on a number", "cc.utils.findChildren: argument 2 is not a cc.Node",
    cc.utils.findChildren, cc.utils, 5, "a")
raises("findChild on nil", "cc.utils.findChild: argument 1 is not a cc.Node", cc.utils.findChild, nil, "a")

-- captureScreen: one call after the next frame is drawn; headless, nothing is captured.
-- A handler that is no function is never called (nor is anything else); a file name that is
-- no string is the empty name.
local wrong, wrongCalls = checks.not_functions()
for _, c in ipairs(wrong) do
    check("captureScreen with a " .. c[1], select("#", cc.utils:captureScreen(c[2], "shot.png")), 0)
end
local calls, unnamed = {}, {}
cc.utils:captureScreen(function(saved, path) calls[#calls + 1] = {saved, path} end, "shot.png")
cc.utils:captureScreen(function(saved, path) unnamed[#unnamed + 1] = path end, {})
check("no capture before a frame", #calls, 0)
director:runWithScene(scene)
for _ = 1, 3 do director:mainLoop(1 / 60) end
check("capture callback calls", #calls, 1)
if calls[1] then
    check("capture saved", calls[1][1], false)
    check("capture path", calls[1][2], cc.FileUtils:getInstance():getWritablePath() .. "shot.png")
end
check("capture with a name that is no string", table.concat(unnamed, ","), cc.FileUtils:getInstance():getWritablePath())
check("captureScreen: nothing called through a value that is no function", wrongCalls.count, 0)

end)
if not ok then fail("fixture", err) end
checks.finish("bindings_cc_math")
