-- The benchmark's files read from an absolute folder (LÖVE's own file functions see only
-- the game's folder).
local assets = {}

local function bytes(path)
    local f = assert(io.open(path, "rb"))
    local data = f:read("*a")
    f:close()
    return love.filesystem.newFileData(data, path:match("[^/]+$"))
end

function assets.imageData(name)
    return love.image.newImageData(bytes(assets.dir .. "/" .. name))
end

function assets.image(name)
    return love.graphics.newImage(assets.imageData(name))
end

function assets.font(path, size)
    return love.graphics.newFont(love.font.newRasterizer(bytes(path), size))
end

return assets
