-- Compiled to bytecode by the build (luajit -b); only the compiled form is on the search path.
local script = {compiled = true}

function script.update(component, dt)
    local node = component:getOwner()
    node:setPositionY(node:getPositionY() + 100 * dt)
end

return script
