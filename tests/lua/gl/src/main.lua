-- The "gl" module, cc.DrawPrimitives and cc.GLNode without an OpenGL context: every row
-- checks its arguments and sizes, then refuses to run with an error naming the row.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check = checks.fail, checks.check

local GL_COLOR_BUFFER_BIT, GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT = 0x4000, 0x1908, 0x1401, 0x1403
local GL_TEXTURE_2D, GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_TRIANGLES = 0x0DE1, 0x8892, 0x88E4, 0x0004

-- Runs f and expects an error containing `text` (plain find).
local function raisesLike(name, text, f, ...)
    local ok, err = pcall(f, ...)
    if ok then
        fail(name, "no error, want one containing " .. string.format("%q", text))
    elseif not string.find(tostring(err), text, 1, true) then
        fail(name, "error " .. string.format("%q", tostring(err)) .. ", want one containing " .. string.format("%q", text))
    end
end
local function noContext(row) return "gl." .. row .. ": no OpenGL context is current" end

local ok, err = pcall(function()
    -- The module tables.
    local names, distinct, seen = 0, 0, {}
    for name, f in pairs(gl) do
        names = names + 1
        if not seen[f] then seen[f] = true; distinct = distinct + 1 end
    end
    check("gl rows", names, 128)
    -- _bindFramebuffer binds a framebuffer: a function of its own beside _bindBuffer.
    check("gl functions", distinct, 128)
    check("_bindFramebuffer is its own function", gl._bindFramebuffer ~= gl._bindBuffer, true)
    local dp = 0
    for _ in pairs(cc.DrawPrimitives) do dp = dp + 1 end
    check("DrawPrimitives rows", dp, 16)

    -- Argument errors come first and carry the row's GL name.
    local argumentErrors = {
        {"clear surplus", gl.clear, {GL_COLOR_BUFFER_BIT, 1}, "error in function 'glClear'."},
        {"clear missing", gl.clear, {}, "error in function 'glClear'."},
        {"blendColor string", gl.blendColor, {0.5, "x", 0.5, 1}, "error in function 'glBlendColor'."},
        {"colorMask boolean", gl.colorMask, {1, true, 1, 0}, "error in function 'glColorMask'."},
        {"createFramebuffer without number", gl._createFramebuffer, {}, "error in function 'glGenFramebuffers'."},
        {"bindFramebuffer names glBindBuffer", gl._bindFramebuffer, {1}, "error in function 'glBindBuffer'."},
        {"vertexAttribPointer number flag", gl.vertexAttribPointer, {0, 2, 0x1406, 1, 0, 8},
         "error in function 'glVertexAttribPointer'."},
        {"uniformMatrix4fv number flag", gl.uniformMatrix4fv, {0, 0, 16, {}}, "error in function 'glUniformMatrix4fv'."},
        {"bufferData without table", gl.bufferData, {GL_ARRAY_BUFFER, 1, 2, GL_STATIC_DRAW},
         "error in function 'glBufferData'."},
        {"extensions with argument", gl.getSupportedExtensions, {1}, "error in function 'glGetSupportedExtensions'."},
        {"getUniform", gl._getUniform, {1}, "error in function 'glGetUniformfv'."},
        {"enableVertexAttribs", gl.glEnableVertexAttribs, {"x"}, "error in function 'glEnableVertexAttribs'."},
        {"shaderSource table", gl._shaderSource, {1, {}}, "error in function 'glShaderSource'."},
    }
    for _, case in ipairs(argumentErrors) do
        raisesLike(case[1], case[4], case[2], unpack(case[3]))
    end
    local okCount, countErr = pcall(gl.clear, GL_COLOR_BUFFER_BIT, 1)
    check("clear surplus text", countErr,
        "error in function 'glClear'.\n     argument #2 is 'number'; '[no object]' expected.\n")

    -- Valid arguments without a context: an error naming the row, never a call.
    local headless = {
        {"clear", {GL_COLOR_BUFFER_BIT}}, {"clearColor", {0.5, 0.25, 0, 1}}, {"finish", {}},
        {"getError", {}}, {"_createBuffer", {}}, {"_createFramebuffer", {7}}, {"_createProgram", {}},
        {"_shaderSource", {1, "void main() {}"}}, {"getSupportedExtensions", {}}, {"_getUniform", {1, 0}},
        {"_getProgramInfoLog", {1}}, {"_getActiveUniform", {1, 0}}, {"isBuffer", {1}},
        {"bufferData", {GL_ARRAY_BUFFER, 3, {1, 2}, GL_STATIC_DRAW}}, {"readPixels", {0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
        {"_texImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 16, {}}},
        {"drawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 3, {0, 1, 2}}},
        {"uniform4fv", {0, 2, 8, {}}}, {"uniformMatrix4fv", {0, false, 16, {}}}, {"vertexAttrib3fv", {0, 3, {}}},
        {"vertexAttribPointer", {0, 2, 0x1406, false, 0, 8}},
    }
    for _, case in ipairs(headless) do
        raisesLike("headless " .. case[1], noContext(case[1]), gl[case[1]], unpack(case[2]))
    end
    -- Every row, called with nothing, raises a Lua error (argument or context), never crashes.
    for name, f in pairs(gl) do
        if name ~= "glEnableVertexAttribs" then
            local called, e = pcall(f)
            if called then fail("bare " .. name, "no error") end
        end
    end
    -- The engine's attribute record needs no context.
    gl.glEnableVertexAttribs(3)

    -- Sizes that would make GL read or write past a row's buffer are refused.
    local sizeFaults = {
        {"negative count", "bufferData", {GL_ARRAY_BUFFER, -1, {}, GL_STATIC_DRAW}, "count -1 is out of range"},
        {"huge count", "bufferSubData", {GL_ARRAY_BUFFER, 0, 2 ^ 30, {}}, "count 1073741824 is out of range"},
        {"huge readPixels", "readPixels", {0, 0, 100000, 100000, GL_RGBA, GL_UNSIGNED_BYTE, 4}, "the rectangle needs"},
        {"short readPixels", "readPixels", {0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 15}, "the rectangle needs 16"},
        {"short texImage2D", "_texImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 15, {}},
         "the image needs 16"},
        {"RGB rows aligned", "_texImage2D", {GL_TEXTURE_2D, 0, 0x1907, 1, 2, 0, 0x1907, GL_UNSIGNED_BYTE, 6, {}},
         "the image needs 7"},
        {"unknown format", "_texSubImage2D", {GL_TEXTURE_2D, 0, 0, 0, 2, 2, 0x1234, GL_UNSIGNED_BYTE, 16, {}},
         "format 0x1234 with type 0x1401 is not supported"},
        {"compressed size", "compressedTexImage2D", {GL_TEXTURE_2D, 0, 0x83F0, 4, 4, 0, 9, 2, {}},
         "imageSize 9 is more than the 8 bytes"},
        {"indices", "drawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 3, {0, 1, 2}}, "the index count needs 6"},
        {"indices without table", "drawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 3}, "3 indices given without a table"},
        {"uniform array", "uniform4fv", {0, 2, 7, {}}, "the uniform count needs 8"},
        {"matrix", "uniformMatrix3fv", {0, 0, 8, {}}, "the matrix needs 9"},
        {"attribute", "vertexAttrib4fv", {0, 3, {}}, "the attribute needs 4"},
    }
    for _, case in ipairs(sizeFaults) do
        raisesLike(case[1], "gl." .. case[2] .. ": " .. case[4], gl[case[2]], unpack(case[3]))
    end
    -- drawElements with another index type draws nothing and raises nothing.
    check("float indices", (pcall(gl.drawElements, GL_TRIANGLES, 3, 0x1406, 0)), true)

    -- cc.DrawPrimitives records its requests without a context.
    local DP = cc.DrawPrimitives
    DP.drawPoints({{x = 1, y = 2}, 5}, 0)
    raisesLike("drawPoints short", "error in function 'drawPoints'.", DP.drawPoints, {{x = 1, y = 2}, {x = 3, y = 4}}, 3)
    raisesLike("drawPoly", "error in function 'ccDrawPoly'.", DP.drawPoly, {{x = 0, y = 0}}, 1, 1)
    -- A count past the table's end is the same error, before anything of its size is made.
    raisesLike("drawPoints count past the end", "error in function 'drawPoints'.", DP.drawPoints, {{x = 1, y = 2}}, 4294967295)
    raisesLike("drawPoly count past the end", "error in function 'ccDrawPoly'.", DP.drawPoly, {{x = 0, y = 0}}, 4294967295, true)
    raisesLike("drawSolidPoly count past the end", "error in function 'drawSolidPoly'.", DP.drawSolidPoly,
               {{x = 0, y = 0}}, 3000000000, {r = 1, g = 0, b = 0, a = 1})
    DP.drawPoly({{x = 0, y = 0}, {x = 1, y = 1}}, 2, nil)
    DP.drawCatmullRom({{x = 0, y = 0}, 5}, 10)
    DP.drawCircle({x = 0, y = 0}, 10, 0, 16, false)
    raisesLike("drawCircle flag", "error in function 'drawCircle'.", DP.drawCircle, {x = 0, y = 0}, 10, 0, 16, 1)
    DP.drawSolidPoly({{x = 0, y = 0}, {x = 1, y = 0}, {x = 0, y = 1}}, 3, {r = 1, g = 0, b = 0, a = 1})
    DP.drawColor4B(300, 0, 0, 255)
    DP.setPointSize(4)
    raisesLike("setPointSize surplus", "error in function 'setPointSize'.", DP.setPointSize, 4, 5)

    -- cc.GLNode: the draw handler runs in the frame's draw step with the node's transform.
    local node = cc.GLNode:create()
    check("GLNode type", tolua.type(node), "cc.GLNode")
    raisesLike("create without class", "error in function 'create'.", cc.GLNode.create)
    raisesLike("create surplus", "error in function 'create'.", cc.GLNode.create, cc.GLNode, 1)
    raisesLike("handler nil", "error in function 'registerScriptDrawHandler'.", node.registerScriptDrawHandler, node, nil)
    raisesLike("handler number", "error in function 'registerScriptDrawHandler'.", node.registerScriptDrawHandler, node, 3)
    raisesLike("program not a program", "error in function 'setShaderProgram'.", node.setShaderProgram, node, cc.Node:create())

    local director = cc.Director:getInstance()
    local scene = cc.Scene:create()
    local parent = cc.Node:create()
    parent:setPosition(100, 0)
    scene:addChild(parent)
    node:setPosition(10, 20)
    parent:addChild(node)
    local silent = cc.GLNode:create()
    scene:addChild(silent)
    local calls, lastTransform, lastFlags, firstCalls = 0, nil, nil, 0
    node:registerScriptDrawHandler(function() firstCalls = firstCalls + 1 end)
    node:registerScriptDrawHandler(function(transform, flags)
        calls = calls + 1
        lastTransform, lastFlags = transform, flags
    end)
    director:runWithScene(scene)
    director:mainLoop(0)
    check("draw handler calls", calls, 1)
    check("replaced handler not called", firstCalls, 0)
    check("transform entries", lastTransform and #lastTransform, 16)
    check("transform element 0", lastTransform and lastTransform[1], 1)
    check("transform x", lastTransform and lastTransform[13], 110)
    check("transform y", lastTransform and lastTransform[14], 20)
    check("flags", type(lastFlags), "number")
    node:unregisterScriptDrawHandler()
    director:mainLoop(0.016)
    check("unregistered", calls, 1)

    -- A node that removes itself inside its own draw handler, once the scene holds the
    -- only reference: its queued command stays valid until the queue has run.
    local selfRemoving = cc.GLNode:create()
    local later = cc.GLNode:create()
    scene:addChild(selfRemoving)
    scene:addChild(later)
    director:mainLoop(0.016) -- the autorelease pool lets go of both nodes
    local removedCalls, laterCalls = 0, 0
    selfRemoving:registerScriptDrawHandler(function()
        removedCalls = removedCalls + 1
        selfRemoving:removeFromParent()
        selfRemoving = nil
    end)
    later:registerScriptDrawHandler(function() laterCalls = laterCalls + 1 end)
    director:mainLoop(0.016)
    director:mainLoop(0.016)
    check("self-removing handler ran once", removedCalls, 1)
    check("later node drawn each frame", laterCalls, 2)
end)
if not ok then fail("fixture", err) end
checks.finish("gl")
