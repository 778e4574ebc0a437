-- A component script: moves its node right by 10 points a second and counts its calls.
local mover = {entered = 0, exited = 0}

function mover.onEnter(component)
    mover.entered = mover.entered + 1
    mover.enterArgs = component
end

function mover.onExit(component)
    mover.exited = mover.exited + 1
end

function mover.update(component, dt)
    local node = component:getOwner()
    node:setPositionX(node:getPositionX() + 10 * dt)
end

return mover
