-- The "gl" rows and GL classes that act on the offscreen context: a framebuffer bound by
-- _bindFramebuffer, a uniform read by its location whatever its active index, a GL node
-- among a parent's children, a quad drawn through GLProgramState:setVertexAttribPointer,
-- a draw node's fills and a texture drawn at once from a GL node's handler, raw gl calls
-- inside and between frames leaving the engine's drawing as it should be, and the
-- saveToFileLua handler let go after its call.
local source = os.getenv("HOST_TEST_SOURCE_DIR")
local checks = dofile(source .. "/tests/lua/common/checks.lua")
local fail, check, colour = checks.fail, checks.check, checks.colour

local GL_FRAMEBUFFER, GL_FRAMEBUFFER_COMPLETE = 0x8D40, 0x8CD5
local GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_LINK_STATUS = 0x8B31, 0x8B30, 0x8B82
local GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_TRIANGLES, GL_FLOAT = 0x8892, 0x88E4, 0x0004, 0x1406
local GL_RGBA, GL_UNSIGNED_BYTE = 0x1908, 0x1401
local function readPixel(x, y)
    local p = gl.readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4)
    return p and {p[1], p[2], p[3]}
end

local director = cc.Director:getInstance()

local ok, err = pcall(function()
    -- _bindFramebuffer binds a framebuffer: one without attachments is incomplete.
    check("no error before", gl.getError(), 0)
    check("the frame's own framebuffer is complete", gl.checkFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE)
    local fb = gl._createFramebuffer(1) -- the row takes a number it does not use
    -- A camera without a frame buffer of its own keeps the frame's binding to put back
    -- (the offscreen context's frame is not GL's framebuffer 0).
    local keeper = cc.Camera:create()
    keeper:applyFrameBufferObject()
    check("the camera keeps the frame's binding", gl.checkFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE)
    gl._bindFramebuffer(GL_FRAMEBUFFER, fb)
    check("bound without a GL error", gl.getError(), 0)
    check("the bound framebuffer has no attachment",
          gl.checkFramebufferStatus(GL_FRAMEBUFFER) ~= GL_FRAMEBUFFER_COMPLETE, true)
    keeper:restoreFrameBufferObject()
    check("the frame's own again", gl.checkFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE)
    gl._deleteFramebuffer(fb)

    -- _getUniform by location with an array uniform declared first.
    local function shader(kind, text)
        local s = gl._createShader(kind)
        gl._shaderSource(s, text)
        gl._compileShader(s)
        return s
    end
    local program = gl._createProgram()
    gl._attachShader(program, shader(GL_VERTEX_SHADER,
        "attribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n"))
    gl._attachShader(program, shader(GL_FRAGMENT_SHADER,
        "uniform float u_list[3];\nuniform ivec3 u_cell;\n" ..
        "void main() { gl_FragColor = vec4(u_list[0] + u_list[1] + u_list[2], float(u_cell.x + u_cell.y + u_cell.z), 0.0, 1.0); }\n"))
    gl._bindAttribLocation(program, 0, "a_position")
    gl._linkProgram(program)
    check("linked", gl._getProgramParameter(program, GL_LINK_STATUS), 1)
    gl._useProgram(program)
    local cell = gl._getUniformLocation(program, "u_cell")
    gl.uniform3i(cell, 4, 5, 6)
    local got = gl._getUniform(program, cell)
    check("ivec3 read by its location", got and table.concat(got, ","), "4,5,6")
    local second = gl._getUniformLocation(program, "u_list[1]")
    gl.uniform1f(second, 2.5)
    got = gl._getUniform(program, second)
    check("array element read by its location", got and table.concat(got, ","), "2.5")
    gl._useProgram(0)
    gl._deleteProgram(program)

    -- A GL node is one of its parent's children.
    local parent = cc.Node:create()
    local glNode = cc.GLNode:create()
    parent:addChild(glNode)
    local children = parent:getChildren()
    check("children count", parent:getChildrenCount(), 1)
    check("GL node listed", #children, 1)
    check("GL node type", children[1] and tolua.type(children[1]), "cc.GLNode")

    -- A quad drawn through a program state's attribute pointer, from a draw handler.
    local quadProgram = cc.GLProgram:createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = vec4(a_position.xy, 0.0, 1.0); }\n",
        "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n")
    local state = cc.GLProgramState:getOrCreateWithGLProgram(quadProgram)
    local scene = cc.Scene:create()
    scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 0, a = 255}))
    local quad = cc.GLNode:create()
    quad:registerScriptDrawHandler(function()
        local buffer = gl._createBuffer()
        gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
        -- The lower left quarter of the frame, two triangles in clip space.
        gl.bufferData(GL_ARRAY_BUFFER, 12, {-1, -1, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0}, GL_STATIC_DRAW)
        quadProgram:use()
        state:setVertexAttribPointer("a_position", 2, GL_FLOAT, false, 0, 0)
        gl.drawArrays(GL_TRIANGLES, 0, 6)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
        gl._deleteBuffer(buffer)
    end)
    scene:addChild(quad)
    director:runWithScene(scene)
    director:mainLoop(1 / 60)
    local win = director:getWinSize()
    colour("the quad drawn", readPixel(win.width / 4, win.height / 4), {255, 0, 255})
    colour("beside the quad", readPixel(win.width * 3 / 4, win.height / 4), {0, 0, 0})

    -- From a GL node's handler, placed by the node's transform (the node at (20, 30)): a draw
    -- node's fills (a red square 20 wide; its green line is no fill) and a 4 x 4 blue
    -- texture at the point (40, 0).
    local png = dofile(source .. "/tests/lua/common/png.lua")
    local tmp = os.tmpname()
    os.remove(tmp)
    local pixels = {}
    for i = 1, 16 do pixels[i] = {0, 0, 255, 255} end
    png.write_file(tmp .. ".png", png.make_png(4, 4, 4, pixels))
    local blue = director:getTextureCache():addImage(tmp .. ".png")
    os.remove(tmp .. ".png")
    local shapes = cc.DrawNode:create()
    shapes:drawSolidRect({x = 0, y = 0}, {x = 20, y = 20}, {r = 1, g = 0, b = 0, a = 1})
    shapes:drawLine({x = 0, y = 40}, {x = 40, y = 40}, {r = 0, g = 1, b = 0, a = 1})
    shapes:retain()
    local painter = cc.GLNode:create()
    painter:setPosition(20, 30)
    painter:registerScriptDrawHandler(function(transform, flags)
        shapes:onDraw(transform, flags)
        blue:drawAtPoint({x = 40, y = 0})
    end)
    scene:removeChild(quad)
    scene:addChild(painter)
    director:mainLoop(1 / 60)
    colour("onDraw draws the fills", readPixel(30, 40), {255, 0, 0})
    colour("onDraw leaves the lines", readPixel(40, 70), {0, 0, 0})
    colour("drawAtPoint", readPixel(61, 31), {0, 0, 255})
    colour("beside the texture", readPixel(66, 31), {0, 0, 0})
    scene:removeChild(painter)
    shapes:release()

    -- Raw gl calls between two layers and between frames (blending off, a blend that copies,
    -- no program, another texture unit, no buffer): the engine's record of GL state is
    -- dropped, so the half-transparent red layer still blends over the blue one:
    -- 255 * 128/255 red, 255 * (1 - 128/255) blue.
    local GL_BLEND, GL_ONE, GL_ZERO, GL_TEXTURE3 = 0x0BE2, 1, 0, 0x84C3
    local function meddle()
        gl.disable(GL_BLEND)
        gl.blendFunc(GL_ONE, GL_ZERO)
        gl._useProgram(0)
        gl.activeTexture(GL_TEXTURE3)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    end
    local blue = cc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, win.width, win.height / 2)
    blue:setPosition(0, win.height / 2)
    scene:addChild(blue)
    local meddler = cc.GLNode:create()
    meddler:registerScriptDrawHandler(meddle)
    scene:addChild(meddler)
    local red = cc.LayerColor:create({r = 255, g = 0, b = 0, a = 128}, win.width, win.height / 2)
    red:setPosition(0, win.height / 2)
    scene:addChild(red)
    director:mainLoop(1 / 60)
    colour("blended after a GL node's raw calls", readPixel(win.width / 2, win.height * 3 / 4), {128, 0, 127})
    meddle()
    director:mainLoop(1 / 60)
    colour("blended after raw calls between frames", readPixel(win.width / 2, win.height * 3 / 4), {128, 0, 127})
    scene:removeChild(blue)
    scene:removeChild(meddler)
    scene:removeChild(red)

    -- The saveToFileLua handler is let go once it has run.
    local rt = cc.RenderTexture:create(8, 8)
    scene:addChild(rt)
    local writable = cc.FileUtils:getInstance():getWritablePath()
    local name = "rows-gl-" .. tostring(os.time()) .. ".png"
    local weak = setmetatable({}, {__mode = "k"})
    local called = false
    do
        local handler = function() called = true end
        weak[handler] = true
        rt:saveToFileLua(name, true, handler)
    end
    for _ = 1, 3 do director:mainLoop(1 / 60) end
    check("the handler ran", called, true)
    collectgarbage("collect")
    collectgarbage("collect")
    check("the handler let go", next(weak), nil)
    os.remove(writable .. name)
end)
if not ok then fail("fixture", err) end
checks.finish("rows_gl")
