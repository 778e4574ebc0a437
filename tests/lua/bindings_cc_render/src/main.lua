-- Textures, the texture cache, GL programs and their states, materials and render textures.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local write_raw = png.write_file

local function static_overloads_error(name, argc, expected)
    return string.format("%s has wrong number of arguments: %d, was expecting %d", name, argc, expected)
end


local function frames(n)
    for _ = 1, n do cc.Director:getInstance():mainLoop(1 / 60) end
end

-- Steps frames until done() holds; the loads run on a worker, so give them a generous bound.
local function frames_until(done)
    local deadline = os.time() + 20
    while not done() and os.time() <= deadline do
        frames(1)
        os.execute("sleep 0.002")
    end
end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_render/"
cc.FileUtils:getInstance():createDirectory(dir)

local red, green, blue, half = {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 128}
write_raw(dir .. "rgba.png", png.make_png(3, 2, 4, {red, green, blue, half, red, green}))
write_raw(dir .. "rgb.png", png.make_png(4, 4, 3, {red, green, blue, red, red, green, blue, red,
    red, green, blue, red, red, green, blue, red}))
write_raw(dir .. "bad.png", "not an image")

local ok, err = pcall(function()

-- cc.Texture2D from a decoded image.
local image = cc.Image:new()
check("image", image:initWithImageFile(dir .. "rgba.png"), true)
local texture = cc.Texture2D:new()
check("new", tolua.type(texture), "cc.Texture2D")
check("initWithImage", texture:initWithImage(image), true)
check("getPixelsWide", texture:getPixelsWide(), 3)
check("getPixelsHigh", texture:getPixelsHigh(), 2)
local size = texture:getContentSize()
check("getContentSize", size.width == 3 and size.height == 2, true)
size = texture:getContentSizeInPixels()
check("getContentSizeInPixels", size.width == 3 and size.height == 2, true)
check("getPixelFormat", texture:getPixelFormat(), 2)            -- RGBA8888
check("getStringForFormat", texture:getStringForFormat(), "RGBA8888")
check("getBitsPerPixelForFormat", texture:getBitsPerPixelForFormat(), 32)
check("getBitsPerPixelForFormat RGB565", texture:getBitsPerPixelForFormat(4), 16)
raises("getBitsPerPixelForFormat with a string", count_error("cc.Texture2D:getBitsPerPixelForFormat", 1, 0),
    texture.getBitsPerPixelForFormat, texture, "x")
check("hasPremultipliedAlpha", texture:hasPremultipliedAlpha(), true)
check("getMaxS", texture:getMaxS(), 1)
texture:setMaxS(0.5)
check("setMaxS", texture:getMaxS(), 0.5)
texture:setMaxT(0.25)
check("setMaxT", texture:getMaxT(), 0.25)
check("getName without a context", texture:getName(), 0)
check("getAlphaTextureName", texture:getAlphaTextureName(), 0)
check("getPath", texture:getPath(), dir .. "rgba.png")
check("getDescription", texture:getDescription():find("Dimensions = 3 x 2", 1, true) ~= nil, true)
check("initWithImage with a format", texture:initWithImage(image, 8), true)  -- RGBA4444
check("format taken", texture:getStringForFormat(), "RGBA4444")
check("initWithImage of nil", texture:initWithImage(nil), false)
raises("initWithImage with a string", count_error("cc.Texture2D:initWithImage", 1, 1), texture.initWithImage, texture, "x")
check("hasMipmaps", texture:hasMipmaps(), false)
texture:generateMipmap()
check("no mipmaps for 3 x 2", texture:hasMipmaps(), false)
check("setAliasTexParameters", texture:setAliasTexParameters(), texture)
check("setTexParameters", texture:setTexParameters(0x2601, 0x2601, 0x812F, 0x812F), nil)
raises("setTexParameters with three",
    "'setTexParameters' function of Texture2D wrong number of arguments: 3, was expecting 4\n",
    texture.setTexParameters, texture, 1, 2, 3)
-- Text is painted into the texture's pixels (one line of 12-point DejaVu Sans is 14 high).
check("initWithString, three arguments", texture:initWithString("hi", "Arial", 12), true)
check("initWithString pixels", texture:getPixelsHigh(), 14)
raises("initWithString with nine", count_error("cc.Texture2D:initWithString", 9, 3),
    texture.initWithString, texture, "a", "b", 1, {width = 0, height = 0}, 0, 0, true, 0, 9)
raises("initWithString, a third argument that is no number", count_error("cc.Texture2D:initWithString", 3, 3),
    texture.initWithString, texture, "a", "b", "c")
local alpha = cc.Texture2D:new()
alpha:retain()  -- used after frames have drained the pool
texture:setAlphaTexture(alpha)
check("getAlphaTexture", texture:getAlphaTexture(), alpha)
texture:setAlphaTexture(nil)
check("setAlphaTexture nil", texture:getAlphaTexture(), nil)
check("drawAtPoint", texture:drawAtPoint({x = 1, y = 2}), texture)
check("drawInRect", texture:drawInRect({x = 0, y = 0, width = 1, height = 1}), texture)
check("getGLProgram", texture:getGLProgram(), nil)
check("getDefaultAlphaPixelFormat", cc.Texture2D:getDefaultAlphaPixelFormat(), 2)
check("setDefaultAlphaPixelFormat", cc.Texture2D:setDefaultAlphaPixelFormat(8), cc.Texture2D)
check("default alpha format set", cc.Texture2D:getDefaultAlphaPixelFormat(), 8)
cc.Texture2D:setDefaultAlphaPixelFormat(2)
raises("receiver", "invalid 'self' in function 'lua_cc_Texture2D_getPixelsWide'", texture.getPixelsWide, image)

-- cc.TextureCache: keys are full paths; loads on the worker call back on the main thread in order.
local cache = cc.Director:getInstance():getTextureCache()
check("cache type", tolua.type(cache), "cc.TextureCache")
local rgb = cache:addImage(dir .. "rgb.png")
check("addImage", rgb and rgb:getPixelsWide(), 4)
check("addImage RGB888", rgb and rgb:getStringForFormat(), "RGB888")
check("addImage again", cache:addImage(dir .. "rgb.png"), rgb)
check("addImage missing", cache:addImage(dir .. "none.png"), nil)
local keyed = cache:addImage(image, "by-key")
check("addImage with a key", keyed and keyed:getPixelsHigh(), 2)
check("getTextureForKey", cache:getTextureForKey("by-key"), keyed)
check("getTextureForKey missing", cache:getTextureForKey("none"), nil)
check("getTextureFilePath", cache:getTextureFilePath(rgb), dir .. "rgb.png")
raises("addImage with an image alone", static_overloads_error("cc.TextureCache:addImage", 1, 1) .. " \n",
    cache.addImage, cache, image)
local info = cache:getCachedTextureInfo()
check("getCachedTextureInfo", info:find('"' .. dir .. 'rgb.png" rc=', 1, true) ~= nil, true)
check("getCachedTextureInfo total", info:find("TextureCache: 2 textures", 1, true) ~= nil, true)
check("getDescription", cache:getDescription(), "<TextureCache | Number of textures = 2>")
check("reloadTexture", cache:reloadTexture(dir .. "rgb.png"), true)
cache:renameTextureWithKey("by-key", dir .. "rgb.png")
check("renameTextureWithKey", cache:getTextureForKey("by-key"), nil)
cache:removeTextureForKey(dir .. "rgb.png")
check("removeTextureForKey", cache:getTextureForKey(dir .. "rgb.png"), nil)
check("setETC1AlphaFileSuffix", cc.TextureCache:setETC1AlphaFileSuffix("@a"), cc.TextureCache)
check("getETC1AlphaFileSuffix", cc.TextureCache:getETC1AlphaFileSuffix(), "@a")

local order = {}
local function loaded(name)
    return function(t) order[#order + 1] = name .. ":" .. (t and t:getPixelsWide() or "nil") end
end
cache:addImageAsync(dir .. "rgb.png", loaded("rgb"))
cache:addImageAsync(dir .. "bad.png", loaded("bad"))
cache:addImageAsync(dir .. "rgba.png", loaded("rgba"))
cache:addImageAsync(dir .. "rgb.png", loaded("rgb again"))
check("no callback inside the call", #order, 0)
frames_until(function() return #order == 4 end)
check("async order", table.concat(order, " "), "rgb:4 bad:nil rgba:3 rgb again:4")
raises("addImageAsync with one",
    "cc.TextureCache:addImageAsync function of TextureCache has wrong number of arguments: 1, was expecting 2\n",
    cache.addImageAsync, cache, dir .. "rgb.png")
cache:removeUnusedTextures()
check("removeUnusedTextures", cache:getTextureForKey(dir .. "rgba.png"), nil)
local own = cc.TextureCache:new()
check("new cache", own:getDescription(), "<TextureCache | Number of textures = 0>")
own:waitForQuit()
cache:removeAllTextures()
check("removeAllTextures", cache:getTextureForKey(dir .. "rgb.png"), nil)

-- cc.GLProgram: no GL context here, so compile and link answer false and say why.
write_raw(dir .. "a.vert", "attribute vec4 a_position; void main() { gl_Position = a_position; }\n")
write_raw(dir .. "a.frag", "uniform vec4 u_color; void main() { gl_FragColor = u_color; }\n")
local program = cc.GLProgram:new()
check("GLProgram new", tolua.type(program), "cc.GLProgram")
check("initWithFilenames without a context", program:initWithFilenames(dir .. "a.vert", dir .. "a.frag"), false)
check("getVertexShaderLog", program:getVertexShaderLog(), "no GL context: the shader was not compiled")
check("getFragmentShaderLog", program:getFragmentShaderLog(), "no GL context: the shader was not compiled")
check("link without a context", program:link(), false)
check("initWithByteArrays", program:initWithByteArrays("void main() {}", "void main() {}"), false)
check("initWithByteArrays with defines", program:initWithByteArrays("a", "b", "X;Y 1"), false)
raises("initWithByteArrays with one", count_error("cc.GLProgram:initWithByteArrays", 1, 4),
    program.initWithByteArrays, program, "a")
raises("initWithFilenames with a table", count_error("cc.GLProgram:initWithFilenames", 2, 4),
    program.initWithFilenames, program, {}, "b")
check("use", program:use(), program)
check("updateUniforms", program:updateUniforms(), program)
check("setUniformsForBuiltins", program:setUniformsForBuiltins(), program)
check("setUniformsForBuiltins with a matrix", program:setUniformsForBuiltins({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}), program)
check("setUniformLocationI32", program:setUniformLocationI32(3, 7), program)
raises("setUniformLocationI32 with one", count_error("cc.GLProgram:setUniformLocationWith1i", 1, 2),
    program.setUniformLocationI32, program, 3)
check("bindAttribLocation", program:bindAttribLocation("a_extra", 5), program)
check("getAttribLocation unlinked", program:getAttribLocation("a_position"), -1)
check("reset", program:reset(), program)
local made = cc.GLProgram:createWithByteArrays("void main() {}", "void main() {}")
check("createWithByteArrays returns the program", tolua.type(made), "cc.GLProgram")
check("createWithFilenames", tolua.type(cc.GLProgram:createWithFilenames(dir .. "a.vert", dir .. "a.frag", "X")), "cc.GLProgram")
raises("createWithByteArrays with one", static_overloads_error("cc.GLProgram:createWithByteArrays", 1, 4),
    cc.GLProgram.createWithByteArrays, cc.GLProgram, "a")

-- cc.GLProgramCache: the built-in programs under their names.
local programs = cc.GLProgramCache:getInstance()
check("GLProgramCache getInstance", tolua.type(programs), "cc.GLProgramCache")
local builtin = programs:getGLProgram("position_texture_color")
check("built-in program", tolua.type(builtin), "cc.GLProgram")
check("built-in program has its sources but no link", builtin and builtin:link(), false)
check("getGLProgram missing", programs:getGLProgram("none"), nil)
programs:addGLProgram(made, "mine")
check("addGLProgram", programs:getGLProgram("mine"), made)
check("reloadDefaultGLPrograms", programs:reloadDefaultGLPrograms(), programs)
check("reloadDefaultGLProgramsRelativeToLights", programs:reloadDefaultGLProgramsRelativeToLights(), programs)
check("loadDefaultGLPrograms", programs:loadDefaultGLPrograms(), programs)
check("GLProgramCache new", tolua.type(cc.GLProgramCache:new()), "cc.GLProgramCache")

-- cc.GLProgramState: values by location and by name, and the conversion and count errors.
local state = cc.GLProgramState:create(made)
check("GLProgramState create", tolua.type(state), "cc.GLProgramState")
check("create with nil", cc.GLProgramState:create(nil), nil)
check("getGLProgram", state:getGLProgram(), made)
check("setUniformFloat by location", state:setUniformFloat(5, 0.5), state)
check("setUniformFloat by a numeric string", state:setUniformFloat("6", 0.5), state)
check("setUniformFloat by name", state:setUniformFloat("u_alpha", 0.5), state)
check("getUniformCount", state:getUniformCount(), 3)
raises("setUniformFloat with a table value", count_error("cc.GLProgramState:setUniformFloat", 2, 2),
    state.setUniformFloat, state, 5, {})
raises("setUniformFloat with three", count_error("cc.GLProgramState:setUniformFloat", 3, 2),
    state.setUniformFloat, state, 5, 1, 2)
check("setUniformInt", state:setUniformInt("u_i", 3), state)
check("setUniformVec2", state:setUniformVec2("u_v2", {x = 1, y = 2}), state)
check("setUniformVec3", state:setUniformVec3(7, {x = 1, y = 2, z = 3}), state)
check("setUniformVec4", state:setUniformVec4("u_color", {x = 1, y = 0, z = 0, w = 1}), state)
check("setUniformMat4", state:setUniformMat4("u_m", {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}), state)
check("setUniformTexture", state:setUniformTexture("u_texture0", alpha), state)
check("setUniformVec3v with nil", state:setUniformVec3v(2, 0, nil), state)
check("setUniformVec2v with nil", state:setUniformVec2v("u_a2", 0, nil), state)
check("setUniformVec4v with nil", state:setUniformVec4v(3, 0, nil), state)
raises("setUniformVec3v with a table", count_error("cc.GLProgramState:setUniformVec3v", 3, 3),
    state.setUniformVec3v, state, 2, 0, {})
raises("setUniformFloatv", count_error("cc.GLProgramState:setUniformFloatv", 3, 3),
    state.setUniformFloatv, state, 0, 1, {1})
check("getUniformCount after", state:getUniformCount(), 12)
check("applyAttributes", state:applyAttributes(), state)
check("applyAttributes with nil", state:applyAttributes(nil), state)
raises("applyAttributes with a table", "invalid arguments in function 'lua_cc_GLProgramState_applyAttributes'",
    state.applyAttributes, state, {})
check("apply", state:apply({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}), state)
check("applyGLProgram", state:applyGLProgram({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}), state)
check("applyUniforms", state:applyUniforms(), state)
check("setVertexAttribPointer", state:setVertexAttribPointer("a_position", 2, 0x1406, false, 0, 0), state)
check("getVertexAttribCount", state:getVertexAttribCount(), 1)
check("getVertexAttribsFlags unlinked", state:getVertexAttribsFlags(), 0)
check("setParameterAutoBinding", state:setParameterAutoBinding("u_mvp", "WORLD_VIEW_PROJECTION_MATRIX"), state)
check("applyAutoBinding", state:applyAutoBinding("u_mvp", "WORLD_VIEW_PROJECTION_MATRIX"), state)
local node = cc.Node:create()
state:setNodeBinding(node)
check("getNodeBinding", state:getNodeBinding(), node)
state:setNodeBinding(nil)
check("setNodeBinding nil", state:getNodeBinding(), nil)
local copy = state:clone()
check("clone", copy ~= state and copy:getUniformCount() == state:getUniformCount(), true)
check("setGLProgram", copy:setGLProgram(builtin), copy)
check("getOrCreateWithGLProgram", cc.GLProgramState:getOrCreateWithGLProgram(made),
    cc.GLProgramState:getOrCreateWithGLProgram(made))
check("getOrCreateWithGLProgramName", cc.GLProgramState:getOrCreateWithGLProgramName("position_color"):getGLProgram(),
    programs:getGLProgram("position_color"))
check("getOrCreateWithGLProgramName with a texture",
    tolua.type(cc.GLProgramState:getOrCreateWithGLProgramName("position_texture", alpha)), "cc.GLProgramState")
check("getOrCreateWithGLProgramName missing", cc.GLProgramState:getOrCreateWithGLProgramName("none"), nil)
raises("getOrCreateWithGLProgramName with a table", static_overloads_error("cc.GLProgramState:getOrCreateWithGLProgramName", 1, 1),
    cc.GLProgramState.getOrCreateWithGLProgramName, cc.GLProgramState, {})
check("getOrCreateWithShaders", tolua.type(cc.GLProgramState:getOrCreateWithShaders(dir .. "a.vert", dir .. "a.frag", "")),
    "cc.GLProgramState")

-- Materials from a property file: two techniques, passes with render states and uniforms.
write_raw(dir .. "two.material", [[
material shiny
{
    technique plain
    {
        pass first
        {
            shader
            {
                vertexShader = ]] .. dir .. [[a.vert
                fragmentShader = ]] .. dir .. [[a.frag
                u_color = 1, 0.5, 0, 1
                u_alpha = 0.25
                sampler u_texture0
                {
                    path = ]] .. dir .. [[rgb.png
                    mipmap = true
                    wrapS = REPEAT
                }
            }
            renderState
            {
                blend = true
                blendSrc = SRC_ALPHA
                blendDst = ONE_MINUS_SRC_ALPHA
                depthTest = true
            }
        }
    }
    technique outline
    {
        pass one
        {
        }
        pass two
        {
        }
    }
}
]])
local material = cc.Material:createWithFilename(dir .. "two.material")
check("createWithFilename", tolua.type(material), "cc.Material")
if material then
    check("material name", material:getName(), "shiny")
    check("getTechniqueCount", material:getTechniqueCount(), 2)
    check("current technique", material:getTechnique():getName(), "plain")
    local outline = material:getTechniqueByName("outline")
    check("getTechniqueByName", outline and outline:getPassCount(), 2)
    check("getTechniqueByName missing", material:getTechniqueByName("none"), nil)
    check("getTechniqueByIndex 1", material:getTechniqueByIndex(1), outline)
    for _, index in ipairs({-1, 2, 1000000}) do
        check("getTechniqueByIndex " .. index, material:getTechniqueByIndex(index), nil)
        check("getPassByIndex " .. index, outline:getPassByIndex(index), nil)
    end
    local techniques = material:getTechniques()
    check("getTechniques", #techniques == 2 and techniques[2] == outline, true)
    material:setTechnique("outline")
    check("setTechnique", material:getTechnique(), outline)
    local pass = material:getTechniqueByIndex(0):getPassByIndex(0)
    check("pass program state", tolua.type(pass:getGLProgramState()), "cc.GLProgramState")
    check("pass texture from the sampler", pass:getTexture() and pass:getTexture():getPixelsWide(), 4)
    check("pass uniforms", pass:getGLProgramState():getUniformCount(), 3)
    check("getStateBlock", pass:getStateBlock(), nil)
    check("getName of a pass", pass:getName(), "first")
    check("getPasses", #outline:getPasses(), 2)
    local hash = pass:getHash()
    check("getHash", type(hash) == "number" and hash == pass:getHash(), true)
    check("hash differs by state", hash ~= outline:getPassByIndex(0):getHash(), true)
    check("bind", pass:bind({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}), pass)
    check("bind with attributes", pass:bind({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, false), pass)
    raises("bind with a pass", count_error("cc.Pass:bind", 1, 1), pass.bind, pass, pass)
    check("unbind", pass:unbind(), pass)
    check("setVertexAttribBinding nil", pass:setVertexAttribBinding(nil), pass)
    raises("setVertexAttribBinding with a table", "invalid arguments in function 'lua_cc_Pass_setVertexAttribBinding'",
        pass.setVertexAttribBinding, pass, {})
    check("getVertexAttributeBinding", pass:getVertexAttributeBinding(), nil)
    -- clone copies deeply: the copy's techniques and passes are new objects.
    local twin = material:clone()
    check("clone", tolua.type(twin), "cc.Material")
    check("clone techniques", twin:getTechniqueCount(), 2)
    check("clone is deep", twin:getTechniqueByIndex(1) ~= outline and twin:getTechniqueByIndex(1):getPassCount() == 2, true)
    check("clone keeps the current technique", twin:getTechnique():getName(), "outline")
    check("clone pass state is its own",
        twin:getTechniqueByIndex(0):getPassByIndex(0):getGLProgramState() ~= pass:getGLProgramState(), true)
    twin:setName(42)
    check("setName with a number", twin:getName(), "42")
    -- Render-state rows through the bases.
    check("getTopmost", pass:getTopmost(nil), material)
    check("getTopmost below the material", pass:getTopmost(material), material:getTechniqueByIndex(0))
    pass:setParent(nil)
    check("setParent nil", pass:getTopmost(nil), pass)
    check("RenderState bind", cc.RenderState.bind(material, pass), material)
    check("RenderState getName", cc.RenderState.getName(outline), "outline")
    check("initialize", cc.RenderState:initialize(), cc.RenderState)
    material:setTexture(alpha)
    check("setTexture", material:getTexture(), alpha)
end
check("createWithFilename missing", cc.Material:createWithFilename(dir .. "none.material"), nil)
check("createWithProperties nil", cc.Material:createWithProperties(nil), nil)
local single = cc.Material:createWithGLStateProgram(state)
check("createWithGLStateProgram", single and single:getTechniqueCount(), 1)
check("createWithGLStateProgram pass", single and single:getTechnique():getPassByIndex(0):getGLProgramState(), state)
local empty = cc.Technique:create(single)
check("Technique create", empty:getPassCount(), 0)
check("getPasses empty", #empty:getPasses(), 0)
local made_pass = cc.Pass:createWithGLProgramState(empty, state)
empty:addPass(made_pass)
check("addPass", empty:getPassByIndex(0), made_pass)
check("Technique createWithGLProgramState", cc.Technique:createWithGLProgramState(single, state):getPassCount(), 1)
check("Pass create", tolua.type(cc.Pass:create(empty)), "cc.Pass")
single:addTechnique(empty)
check("addTechnique", single:getTechniqueCount(), 2)
check("Technique clone", empty:clone():getPassCount(), 1)
check("Pass clone", tolua.type(made_pass:clone()), "cc.Pass")

-- cc.RenderTexture: a real buffer that clear fills and saveToFile writes.
local rt = cc.RenderTexture:create(4, 2)
rt:retain()  -- kept across the frame below
check("RenderTexture create", tolua.type(rt), "cc.RenderTexture")
raises("create with one", static_overloads_error("cc.RenderTexture:create", 1, 2), cc.RenderTexture.create, cc.RenderTexture, 4)
check("create with a format", tolua.type(cc.RenderTexture:create(2, 2, 3)), "cc.RenderTexture")
check("create with a depth format", tolua.type(cc.RenderTexture:create(2, 2, 2, 0x88F0)), "cc.RenderTexture")
check("create of 0 x 0", cc.RenderTexture:create(0, 0), nil)
local blank = cc.RenderTexture:new()
check("initWithWidthAndHeight", blank:initWithWidthAndHeight(2, 2, 2), true)
raises("initWithWidthAndHeight with two", count_error("cc.RenderTexture:initWithWidthAndHeight", 2, 3),
    blank.initWithWidthAndHeight, blank, 2, 2)
check("getSprite", tolua.type(rt:getSprite()), "cc.Sprite")
rt:setClearColor({r = 0.5, g = 0.25, b = 0, a = 1})
local cc4 = rt:getClearColor()
check("getClearColor", cc4.r == 0.5 and cc4.g == 0.25 and cc4.b == 0 and cc4.a == 1, true)
rt:setClearDepth(0.75)
check("getClearDepth", rt:getClearDepth(), 0.75)
rt:setClearStencil(3)
check("getClearStencil", rt:getClearStencil(), 3)
rt:setClearFlags(0x4100)
check("getClearFlags", rt:getClearFlags(), 0x4100)
rt:setAutoDraw(true)
check("isAutoDraw", rt:isAutoDraw(), true)
check("setKeepMatrix", rt:setKeepMatrix(true), rt)
check("setVirtualViewport", rt:setVirtualViewport({x = 0, y = 0}, {x = 0, y = 0, width = 4, height = 2},
    {x = 0, y = 0, width = 4, height = 2}), rt)
check("begin", rt:begin(), rt)
check("endToLua", rt:endToLua(), rt)
raises("endToLua with one", count_error("cc.RenderTexture:end", 1, 0), rt.endToLua, rt, 1)
check("beginWithClear", rt:beginWithClear(0, 0, 0, 1), rt)
rt:endToLua()
check("beginWithClear with depth and stencil", rt:beginWithClear(0, 0, 0, 1, 0.5, 2), rt)
rt:endToLua()
check("stencil from beginWithClear", rt:getClearStencil(), 2)
raises("beginWithClear with seven", count_error("cc.RenderTexture:beginWithClear", 7, 6),
    rt.beginWithClear, rt, 0, 0, 0, 1, 0, 0, 0)
raises("beginWithClear with a bad sixth", count_error("cc.RenderTexture:beginWithClear", 6, 6),
    rt.beginWithClear, rt, 0, 0, 0, 1, 0, "x")
check("clearDepth", rt:clearDepth(1), rt)
check("clearStencil", rt:clearStencil(0), rt)
check("clear", rt:clear(0.5, 0.25, 0, 1), rt)

local saved = {}
local writable = cc.FileUtils:getInstance():getWritablePath()
local name = "rt_" .. tostring(os.time()) .. "_" .. tostring(math.random(1, 1000000)) .. ".png"
check("saveToFile", rt:saveToFile(name, false), true)
local pixels = png.read_png(writable .. name)
check("saved PNG decodes", pixels ~= nil, true)
if pixels then
    check("saved size", pixels.width .. "x" .. pixels.height, "4x2")
    local b = pixels.bytes
    local near = function(got, want) return math.abs(got - want) <= 1 end
    local all = true
    for i = 0, pixels.width * pixels.height - 1 do
        local p = i * pixels.channels
        if not (near(b[p + 1], 128) and near(b[p + 2], 64) and near(b[p + 3], 0)
            and (pixels.channels == 3 or near(b[p + 4], 255))) then all = false end
    end
    check("saved pixels are (128, 64, 0, 255)", all, true)
end
os.remove(writable .. name)
-- The callback runs once the file exists (hand-written row saveToFileLua).
local jpg = name:gsub("%.png$", ".jpg")
check("saveToFileLua with a function", rt:saveToFileLua(jpg, false, function(target, path)
    saved[#saved + 1] = {target, path, io.open(path, "rb") ~= nil}
end), true)
check("callback called once", #saved, 1)
check("callback target and path", saved[1] and saved[1][1] == rt and saved[1][2] == writable .. jpg, true)
check("file existed in the callback", saved[1] and saved[1][3], true)
os.remove(writable .. jpg)
check("saveToFile format form", rt:saveToFile(name, 1), true)
os.remove(writable .. name)
check("saveToFile format form with a bool", rt:saveToFile(name, 1, true), true)
os.remove(writable .. name)
check("saveToFile plain form with a function", rt:saveToFile(name, true, function() fail("callback", "called") end), true)
os.remove(writable .. name)
check("saveToFile format form with a function", rt:saveToFile(name, 1, false, function() end), true)
os.remove(writable .. name)
check("saveToFile with a format the name lacks", rt:saveToFile(name, 0), false)
raises("saveToFile with a string second", count_error("cc.RenderTexture:saveToFile", 2, 1), rt.saveToFile, rt, name, "x")
-- Names that leave the writable folder are refused.
for _, bad in ipairs({"../escape.png", "a/../../escape.png", "/tmp/escape.png", "..", "a\\b.png", "x.bmp"}) do
    check("saveToFile refuses " .. bad, rt:saveToFile(bad), false)
end
raises("saveToFileLua with a number last", "cc.RenderTexture:saveToFileLua has wrong number of arguments: 3, was expecting 1 \n",
    rt.saveToFileLua, rt, name, true, 5)
-- newImage: the caller's image, released with the frame unless retained.
local img = rt:newImage()
check("newImage", tolua.type(img), "cc.Image")
check("newImage size", img:getWidth() .. "x" .. img:getHeight(), "4x2")
check("newImage unflipped", tolua.type(rt:newImage(nil)), "cc.Image")
raises("newImage with a table", "invalid arguments in function 'lua_cc_RenderTexture_newImage'", rt.newImage, rt, {})
img:retain()
frames(1)
check("retained image lives", img:getWidth(), 4)
img:release()
local sprite = rt:getSprite()
sprite:retain()
rt:setSprite(nil)
check("setSprite nil", rt:getSprite(), nil)
rt:setSprite(sprite)
check("setSprite", rt:getSprite(), sprite)
sprite:release()
rt:release()

end)
if not ok then fail("script error", err) end
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("bindings_cc_render")
