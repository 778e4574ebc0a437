-- "gl" and cc.GLNode on a real OpenGL context (run under a virtual X server).
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local GL_COLOR_BUFFER_BIT, GL_RGBA, GL_UNSIGNED_BYTE, GL_FLOAT = 0x4000, 0x1908, 0x1401, 0x1406
local GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_TRIANGLES = 0x8892, 0x88E4, 0x0004
local GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPILE_STATUS, GL_LINK_STATUS = 0x8B31, 0x8B30, 0x8B81, 0x8B82
local GL_ATTACHED_SHADERS, GL_FLOAT_VEC4 = 0x8B85, 0x8B52

local function near(name, got, want)
    for i = 1, #want do
        if not got or math.abs((got[i] or -99) - want[i]) > 1 then
            fail(name, "got " .. table.concat(got or {}, ",") .. ", want " .. table.concat(want, ","))
            return
        end
    end
end
local function pixel(x, y) return gl.readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4) end

local ok, err = pcall(function()
    check("no error at start", gl.getError(), 0)
    local extensions = gl.getSupportedExtensions()
    check("extensions", type(extensions), "table")
    check("extension names", type(extensions[1]), "string")

    -- Clear and read back.
    gl.clearColor(0.5, 0.25, 0, 1)
    gl.clear(GL_COLOR_BUFFER_BIT)
    local cleared = pixel(10, 10)
    check("readPixels count", cleared and #cleared, 4)
    near("cleared pixel", cleared, {128, 64, 0, 255})

    -- A shader compiled and linked through gl, drawing a triangle over the lower-left half.
    local function shader(kind, source)
        local s = gl._createShader(kind)
        gl._shaderSource(s, source)
        gl._compileShader(s)
        check("compiled " .. kind, gl._getShaderParameter(s, GL_COMPILE_STATUS), 1)
        check("source back", gl._getShaderSource(s), source)
        return s
    end
    local vs = shader(GL_VERTEX_SHADER, "#version 120\nattribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n")
    local fs = shader(GL_FRAGMENT_SHADER, "#version 120\nuniform vec4 u_color;\nvoid main() { gl_FragColor = u_color; }\n")
    local program = gl._createProgram()
    gl._attachShader(program, vs)
    gl._attachShader(program, fs)
    gl._bindAttribLocation(program, 0, "a_position")
    gl._linkProgram(program)
    check("linked", gl._getProgramParameter(program, GL_LINK_STATUS), 1)
    check("attached", #gl._getAttachedShaders(program), 2)
    check("is program", gl.isProgram(program), true)
    local _, attribType, attribName = gl._getActiveAttrib(program, 0)
    check("attribute name", attribName, "a_position")
    local uniformSize, uniformType, uniformName = gl._getActiveUniform(program, 0)
    check("uniform", uniformName .. ":" .. uniformSize .. ":" .. uniformType, "u_color:1:" .. GL_FLOAT_VEC4)
    gl._useProgram(program)
    local location = gl._getUniformLocation(program, "u_color")
    gl.uniform4f(location, 0, 1, 0, 1)
    local readBack = gl._getUniform(program, location)
    check("uniform read back", readBack and table.concat(readBack, ","), "0,1,0,1")

    -- The buffer round trip: data uploaded whole, one vertex replaced at a float offset,
    -- and the drawing shows what the buffer holds.
    local buffer = gl._createBuffer()
    check("is buffer before bind", gl.isBuffer(buffer), false)
    gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
    check("is buffer", gl.isBuffer(buffer), true)
    gl.bufferData(GL_ARRAY_BUFFER, 6, {-1, -1, 1, -1, 0, 0}, GL_STATIC_DRAW)
    gl.bufferSubData(GL_ARRAY_BUFFER, 4, 2, {-1, 1}) -- third vertex becomes the top-left corner
    gl.enableVertexAttribArray(0)
    gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0)
    gl.clearColor(0, 0, 0, 1)
    gl.clear(GL_COLOR_BUFFER_BIT)
    gl.drawArrays(GL_TRIANGLES, 0, 3)
    gl.finish()
    near("inside the triangle", pixel(20, 20), {0, 255, 0, 255})
    near("outside the triangle", pixel(900, 600), {0, 0, 0, 255})
    check("no GL error", gl.getError(), 0)
    gl.disableVertexAttribArray(0)
    gl._useProgram(0)
    gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    gl._deleteBuffer(buffer)
    check("deleted", gl.isBuffer(buffer), false)

    -- The GLNode draw handler runs inside the frame's draw step, with the context current.
    local node = cc.GLNode:create()
    local drawn
    node:registerScriptDrawHandler(function(transform, flags)
        gl.clearColor(0, 0, 1, 1)
        gl.clear(GL_COLOR_BUFFER_BIT)
        drawn = pixel(5, 5)
    end)
    local scene = cc.Scene:create()
    scene:addChild(node)
    local director = cc.Director:getInstance()
    director:runWithScene(scene)
    director:mainLoop(0.016)
    near("drawn in the frame", drawn, {0, 0, 255, 255})

    -- cc.DrawPrimitives draws on the context in points, placed by its GLNode's transform
    -- (the node sits at 100, 50) through the director's projection of the window.
    local draw = cc.DrawPrimitives
    local primitives = cc.GLNode:create()
    primitives:setPosition(100, 50)
    local seen
    primitives:registerScriptDrawHandler(function()
        seen = {}
        gl.clearColor(0, 0, 0, 1)
        gl.clear(GL_COLOR_BUFFER_BIT)
        draw.drawSolidRect({x = 0, y = 0}, {x = 40, y = 30}, {r = 1, g = 0, b = 0, a = 1})
        draw.drawColor4B(0, 255, 0, 255)
        draw.drawSolidCircle({x = 200, y = 200}, 20, 0, 32)
        draw.drawColor4F(0, 0, 1, 1)
        draw.setPointSize(6)
        draw.drawPoint({x = 300, y = 10})
        draw.drawLine({x = 0, y = 100.5}, {x = 300, y = 100.5})
        draw.drawColor4F(1, 1, 0, 1)
        draw.drawPoly({{x = 400, y = 0}, {x = 440.5, y = 0}, {x = 440.5, y = 40.5}}, 3, false)
        draw.drawCardinalSpline({{x = 500, y = 0.5}, {x = 540, y = 0.5}, {x = 580, y = 0.5}}, 0.5, 40)
        gl.finish()
        seen.rect, seen.besideRect = pixel(120, 65), pixel(145, 65)
        seen.circle, seen.besideCircle = pixel(300, 250), pixel(300, 275)
        seen.point, seen.line = pixel(400, 60), pixel(250, 150)
        seen.polyEdge, seen.polyOpenSide = pixel(540, 70), pixel(520, 70)
        seen.spline = pixel(660, 50)
    end)
    scene:addChild(primitives, 1)
    director:mainLoop(0.016)
    check("primitives drawn", seen ~= nil, true)
    seen = seen or {}
    near("solid rect", seen.rect, {255, 0, 0, 255})
    near("beside the rect", seen.besideRect, {0, 0, 0, 255})
    near("solid circle", seen.circle, {0, 255, 0, 255})
    near("beside the circle", seen.besideCircle, {0, 0, 0, 255})
    near("point of size 6", seen.point, {0, 0, 255, 255})
    near("line", seen.line, {0, 0, 255, 255})
    near("poly edge", seen.polyEdge, {255, 255, 0, 255})
    near("open poly side", seen.polyOpenSide, {0, 0, 0, 255})
    near("spline", seen.spline, {255, 255, 0, 255})
    check("perspective projection loaded", director:getMatrix(1)[12], -1)

    -- cc.GLProgram compiles and links for real on the context; its uniforms and attributes come from GL.
    local program = cc.GLProgram:createWithByteArrays(
        "attribute vec4 a_position; uniform mat4 u_MVPMatrix; void main() { gl_Position = u_MVPMatrix * a_position; }",
        "uniform vec4 u_tint; void main() { gl_FragColor = u_tint; }")
    check("GLProgram links on the context", program:link(), true)
    check("GLProgram name", program:getProgram() > 0, true)
    check("GLProgram attribute", program:getAttribLocation("a_position"), 0)
    local tint = program:getUniform("u_tint")
    check("GLProgram uniform", tint and tint.type, GL_FLOAT_VEC4)
    check("GLProgram missing uniform", program:getUniform("missing"), nil)
    program:use()
    program:setUniformLocationF32(tint.location, 1, 0, 0, 1)
    check("uniform set without a GL error", gl.getError(), 0)
    local broken = cc.GLProgram:new()
    check("a shader that does not compile", broken:initWithByteArrays("void main() { nonsense }", "void main() {}"), false)
    check("its log says why", #broken:getVertexShaderLog() > 0, true)
    -- A texture uploaded to the context gets a GL name.
    local rt = cc.RenderTexture:create(2, 2)
    rt:clear(1, 0, 0, 1)
    local copy = rt:newImage()
    local texture = cc.Texture2D:new()
    check("texture from an image", texture:initWithImage(copy), true)
    check("texture uploaded", texture:getName() > 0, true)
end)
if not ok then fail("fixture", err) end
checks.finish("gl_window")
