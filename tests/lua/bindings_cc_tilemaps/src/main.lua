-- Tile maps: TMX maps of each orientation and data encoding written by the test, their
-- layers' tiles and positions, properties and objects, the parsed records, the image tile
-- map, the experimental maps of "ccexp" beside those of "cc", and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local png = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error
local function invalid(binding) return "invalid arguments in function '" .. binding .. "'" end
local function receiver_error(binding) return "invalid 'self' in function '" .. binding .. "'" end

local tmp = os.tmpname()
os.remove(tmp)
local dir = tmp .. "_tilemaps/"
cc.FileUtils:getInstance():createDirectory(dir)
local function write(name, bytes)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(bytes)
    f:close()
end

-- Little-endian words, base64, and stored (uncompressed) zlib and gzip streams.
local function le32(n)
    return string.char(bit.band(n, 255), bit.band(bit.rshift(n, 8), 255), bit.band(bit.rshift(n, 16), 255),
        bit.band(bit.rshift(n, 24), 255))
end
local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(s)
    local out = {}
    for i = 1, #s, 3 do
        local a, b, c = s:byte(i, i + 2)
        local n = a * 65536 + (b or 0) * 256 + (c or 0)
        local chars = {}
        for k = 3, 0, -1 do
            local v = bit.band(bit.rshift(n, k * 6), 63)
            chars[#chars + 1] = alphabet:sub(v + 1, v + 1)
        end
        if not b then chars[3], chars[4] = "=", "=" elseif not c then chars[4] = "=" end
        out[#out + 1] = table.concat(chars)
    end
    return table.concat(out)
end
local function stored(s)
    return string.char(1, bit.band(#s, 255), bit.rshift(#s, 8), bit.band(bit.bnot(#s), 255),
        bit.band(bit.rshift(bit.bnot(#s), 8), 255)) .. s
end
local function zlib(s)
    local a, b = 1, 0
    for i = 1, #s do a = (a + s:byte(i)) % 65521; b = (b + a) % 65521 end
    local adler = b * 65536 + a
    return "\120\1" .. stored(s) .. string.char(bit.band(bit.rshift(adler, 24), 255), bit.band(bit.rshift(adler, 16), 255),
        bit.band(bit.rshift(adler, 8), 255), bit.band(adler, 255))
end
local function gzip(s) return "\31\139\8\0\0\0\0\0\0\255" .. stored(s) .. le32(png.crc32(s)) .. le32(#s) end
local function words(gids)
    local out = {}
    for i, g in ipairs(gids) do out[i] = le32(g) end
    return table.concat(out)
end

local FLIP_X = 2147483648
local gids = {1, 2, 3, 4, 0, FLIP_X + 1}
local function tileset(attrs) return '<tileset firstgid="1" name="set" tilewidth="16" tileheight="16"' .. (attrs or "")
    .. '><image source="tiles.png" width="32" height="32"/>'
    .. '<tile id="1"><properties><property name="solid" value="yes"/></properties></tile></tileset>' end
local function map(orientation, extra, tw, th, set, data)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0" orientation="' .. orientation .. '" width="3" height="2" tilewidth="'
        .. tw .. '" tileheight="' .. th .. '"' .. extra .. '><properties><property name="title" value="' .. orientation
        .. '"/></properties>' .. set .. '<layer name="ground" width="3" height="2"><properties><property name="depth" value="2"/></properties>'
        .. data .. '</layer></map>'
end
local csv = '<data encoding="csv">\n1,2,3,\n4,0,' .. FLIP_X + 1 .. '\n</data>'
local groups = '<objectgroup name="spawns"><properties><property name="team" value="red"/></properties>'
    .. '<object id="1" name="hero" type="player" x="8" y="4" width="4" height="2"><properties><property name="hp" value="10"/></properties></object>'
    .. '<object id="2" name="path" x="0" y="0"><polyline points="0,0 5,6"/></object></objectgroup>'
local ok, err = pcall(function()

write("tiles.png", png.make_png(32, 32, 4, (function() local p = {} for i = 1, 32 * 32 do p[i] = {255, 255, 255, 255} end return p end)()))
write("set.tsx", '<?xml version="1.0"?><tileset name="ext" tilewidth="32" tileheight="16"><image source="tiles.png" width="32" height="32"/>'
    .. '<tile id="0"><properties><property name="kind" value="grass"/></properties></tile></tileset>')
write("ortho.tmx", map("orthogonal", "", 16, 16, tileset(), csv):gsub("</map>", groups .. "</map>"))
write("iso.tmx", map("isometric", "", 32, 16, '<tileset firstgid="1" source="set.tsx"/>',
    '<data encoding="base64">' .. base64(words(gids)) .. '</data>'))
write("hex.tmx", map("hexagonal", ' staggeraxis="y" staggerindex="odd" hexsidelength="8"', 16, 16, tileset(),
    '<data encoding="base64" compression="zlib">' .. base64(zlib(words(gids))) .. '</data>'))
write("staggered.tmx", map("staggered", ' staggeraxis="y" staggerindex="even"', 32, 16, tileset(),
    '<data encoding="base64" compression="gzip">' .. base64(gzip(words(gids))) .. '</data>'))
write("short.tmx", map("orthogonal", "", 16, 16, tileset(), '<data encoding="csv">1,2,3</data>'))
write("broken.tmx", map("orthogonal", "", 16, 16, tileset(),
    '<data encoding="base64" compression="zlib">' .. base64("\120\1garbage!") .. '</data>'))

-- Each orientation: the map's fields, three tile positions computed by hand, the tiles read.
local cases = {
    {"ortho.tmx", 0, {width = 16, height = 16}, {{0, 0, 0, 16}, {2, 1, 32, 0}, {1, 0, 16, 16}}},
    {"iso.tmx", 2, {width = 32, height = 16}, {{0, 0, 32, 16}, {2, 1, 48, -8}, {1, 0, 48, 8}}},
    {"hex.tmx", 1, {width = 16, height = 16}, {{0, 0, 0, 12}, {1, 1, 24, 0}, {2, 0, 32, 12}}},
    -- staggerindex "even": the even rows sit half a tile right, the odd ones at the edge.
    {"staggered.tmx", 3, {width = 32, height = 16}, {{0, 0, 16, 8}, {1, 1, 32, 0}, {2, 0, 80, 8}}},
}
for _, c in ipairs(cases) do
    local name = c[1]
    local m = cc.TMXTiledMap:create(dir .. name)
    if not m then
        fail(name, "did not load")
    else
        check(name .. " type", tolua.type(m), "cc.TMXTiledMap")
        check(name .. " orientation", m:getMapOrientation(), c[2])
        check(name .. " map size", m:getMapSize().width .. "x" .. m:getMapSize().height, "3x2")
        check(name .. " tile size", m:getTileSize().width .. "x" .. m:getTileSize().height, c[3].width .. "x" .. c[3].height)
        check(name .. " layers", m:getLayerNum(), 1)
        check(name .. " property", m:getProperty("title"), ({[0] = "orthogonal", "hexagonal", "isometric", "staggered"})[c[2]])
        check(name .. " missing property", m:getProperty("nothing"), nil)
        check(name .. " resource file", m:getResourceFile(), dir .. name)
        local layer = m:getLayer("ground")
        check(name .. " layer type", tolua.type(layer), "cc.TMXLayer")
        for _, p in ipairs(c[4]) do
            local at = layer:getPositionAt({x = p[1], y = p[2]})
            check(name .. " position of " .. p[1] .. "," .. p[2], at.x .. "," .. at.y, p[3] .. "," .. p[4])
        end
        local got = {}
        for y = 0, 1 do for x = 0, 2 do got[#got + 1] = (layer:getTileGIDAt({x = x, y = y})) end end
        check(name .. " tiles", table.concat(got, ","), "1,2,3,4,0,1")
        local gid, flags = layer:getTileGIDAt({x = 2, y = 1}, 0)
        check(name .. " flipped tile", gid .. " " .. flags, "1 " .. -FLIP_X)
        local g2, f2 = layer:getTileGIDAt({x = 0, y = 0})
        check(name .. " one-argument flags", f2, 0)
        check(name .. " layer property", layer:getProperty("depth"), "2")
        check(name .. " layer size", layer:getLayerSize().width, 3)
        check(name .. " layer orientation", layer:getLayerOrientation(), c[2])
    end
end

-- Changing tiles: set, read back, refusals outside the layer or the tileset, removal, sprites.
local m = cc.TMXTiledMap:create(dir .. "ortho.tmx")
local layer = m:getLayer("ground")
check("setTileGID returns the receiver", layer:setTileGID(4, {x = 1, y = 0}), layer)
check("tile changed", (layer:getTileGIDAt({x = 1, y = 0})), 4)
layer:setTileGID(3, {x = 0, y = 1}, FLIP_X)
local g, f = layer:getTileGIDAt({x = 0, y = 1}, 0)
check("tile set with flags", g .. " " .. f, "3 " .. -FLIP_X)
layer:setTileGID(99, {x = 1, y = 0})
check("a GID no tileset holds is refused", (layer:getTileGIDAt({x = 1, y = 0})), 4)
layer:setTileGID(2, {x = 3, y = 0})
layer:setTileGID(2, {x = -1, y = 0})
check("outside the layer reads no tile", table.concat({layer:getTileGIDAt({x = 3, y = 0})}, ","), "0,0")
check("below the layer reads no tile", (layer:getTileGIDAt({x = 0, y = 2})), 0)
check("no sprite outside the layer", layer:getTileAt({x = 7, y = 7}), nil)
check("no sprite for an empty tile", layer:getTileAt({x = 1, y = 1}), nil)
local sprite = layer:getTileAt({x = 2, y = 0})
check("tile sprite type", tolua.type(sprite), "cc.Sprite")
local sx, sy = sprite:getPosition()
check("tile sprite position", sx .. "," .. sy, "32,16")
check("tile sprite is kept", layer:getTileAt({x = 2, y = 0}), sprite)
check("tile sprite rect", sprite:getTextureRect().x .. "," .. sprite:getTextureRect().y, "0,16")
check("removeTileAt", layer:removeTileAt({x = 2, y = 0}), layer)
check("removed", (layer:getTileGIDAt({x = 2, y = 0})), 0)
check("removed sprite leaves", sprite:getParent(), nil)
raises("setTiles empty", "Table's len equal 0", layer.setTiles, layer, {})
check("setTiles", layer:setTiles({2, 3}), layer)
check("setTiles first", (layer:getTileGIDAt({x = 1, y = 0})), 3)
check("setTiles past the array", (layer:getTileGIDAt({x = 2, y = 1})), 0)
check("layer is a sprite batch", cc.SpriteBatchNode.getTexture(layer) ~= nil, true)
check("layer is a node", cc.Node.getParent(layer), m)
raises("setTileGID table flags", count_error("cc.TMXLayer:setTileGID", 3, 2), layer.setTileGID, layer, 1, {x = 0, y = 0}, {})
raises("getTileGIDAt count", count_error("cc.TMXLayer:getTileGIDAt", 0, 1), layer.getTileGIDAt, layer)
check("getTileGIDAt string gives nothing", select("#", layer:getTileGIDAt("a")), 0)
check("getLayer missing", m:getLayer("nope"), nil)
check("getLayer number name", m:getLayer(5), nil)

-- Properties of tiles, objects and groups.
check("tile properties", m:getPropertiesForGID(2).solid, "yes")
check("no tile properties", m:getPropertiesForGID(3), nil)
local iso = cc.TMXTiledMap:create(dir .. "iso.tmx")
check("external tileset tile properties", iso:getPropertiesForGID(1).kind, "grass")
check("no object groups", #iso:getObjectGroups(), 0)
local group = m:getObjectGroup("spawns")
check("group type", tolua.type(group), "cc.TMXObjectGroup")
check("group name", group:getGroupName(), "spawns")
check("group property", group:getProperty("team"), "red")
check("group missing property", group:getProperty("none"), nil)
local hero = group:getObject("hero")
check("object x", hero.x, 8)
check("object y from the map's bottom", hero.y, 32 - 4 - 2)
check("object size", hero.width .. "x" .. hero.height, "4x2")
check("object property", hero.hp, "10")
check("object type", hero.type, "player")
check("missing object", next(group:getObject("nobody")), nil)
local objects = group:getObjects()
check("objects", #objects, 2)
check("polyline", objects[2].polylinePoints[2].x .. "," .. objects[2].polylinePoints[2].y, "5,6")
check("object groups", #m:getObjectGroups(), 1)
objects[1].x = 99
check("objects are copies", group:getObjects()[1].x, 8)
group:setObjects({{name = "solo", x = 1}})
check("setObjects", group:getObject("solo").x, 1)
m:setProperties({a = "b"})
check("map setProperties", m:getProperty("a"), "b")

-- Maps that do not read: nothing is built.
check("data of the wrong length", cc.TMXTiledMap:create(dir .. "short.tmx"), nil)
check("data that does not decompress", cc.TMXTiledMap:create(dir .. "broken.tmx"), nil)
check("missing file", cc.TMXTiledMap:create(dir .. "none.tmx"), nil)
local info = cc.TMXMapInfo:create(dir .. "hex.tmx")
check("map info type", tolua.type(info), "cc.TMXMapInfo")
check("map info parse of a broken string keeps the map", info:parseXMLString("<map"), false)
check("map info kept", #info:getLayers(), 1)
check("hex side", info:getHexSideLength(), 8)
check("stagger axis", info:getStaggerAxis(), 1)
check("stagger index", info:getStaggerIndex(), 0)
check("layer attributes base64 zlib", info:getLayerAttribs(), 2 + 8)
local rect = info:getTilesets()[1]:getRectForGID(4)
check("rect for GID", rect.x .. "," .. rect.y .. "," .. rect.width .. "," .. rect.height, "16,16,16,16")
check("tile properties by GID (keys as texts)", info:getTileProperties()["2"].solid, "yes")
check("map info file name", info:getTMXFileName(), dir .. "hex.tmx")
check("layer info properties", info:getLayers()[1]:getProperties().depth, "2")
raises("map info is no cc.Ref", receiver_error("lua_cc_Ref_getReferenceCount"), cc.Ref.getReferenceCount, info)
raises("map info create count", count_error("cc.TMXMapInfo:create", 0, 1, true), cc.TMXMapInfo.create, cc.TMXMapInfo)
local fromText = cc.TMXMapInfo:createWithXML(map("orthogonal", "", 16, 16, tileset(), csv), dir)
check("map info from text", fromText:getOrientation(), 0)
local built = cc.TMXLayer:create(fromText:getTilesets()[1], fromText:getLayers()[1], fromText)
check("layer from the records", (built:getTileGIDAt({x = 2, y = 0})), 3)
check("map from text", cc.TMXTiledMap:createWithXML(map("orthogonal", "", 16, 16, tileset(), csv), dir):getLayerNum(), 1)
check("map info new", cc.TMXMapInfo:new():getOrientation(), 0)
check("layer new", tolua.type(cc.TMXLayer:new()), "cc.TMXLayer")

-- The experimental map reads the same file through the same reader.
local exp = ccexp.TMXTiledMap:create(dir .. "hex.tmx")
check("ccexp map type", tolua.type(exp), "ccexp.TMXTiledMap")
local expLayer = exp:getLayer("ground")
check("ccexp layer type", tolua.type(expLayer), "ccexp.TMXLayer")
local same = cc.TMXTiledMap:create(dir .. "hex.tmx"):getLayer("ground")
for _, p in ipairs({{0, 0}, {1, 1}, {2, 0}}) do
    local a, b = expLayer:getPositionAt({x = p[1], y = p[2]}), same:getPositionAt({x = p[1], y = p[2]})
    check("ccexp position " .. p[1] .. "," .. p[2], a.x .. "," .. a.y, b.x .. "," .. b.y)
end
local eg, ef = expLayer:getTileGIDAt({x = 2, y = 1}, 0)
check("ccexp flipped tile", eg .. " " .. ef, "1 " .. -FLIP_X)
check("ccexp one-argument flags", select(2, expLayer:getTileGIDAt({x = 0, y = 0})), 0)
check("ccexp string gives nothing", select("#", expLayer:getTileGIDAt("a")), 0)
expLayer:setTileGID(3, {x = 0, y = 0})
check("ccexp setTileGID", (expLayer:getTileGIDAt({x = 0, y = 0})), 3)
check("ccexp tile properties", exp:getPropertiesForGID(2).solid, "yes")
check("ccexp missing layer", exp:getLayer("nope"), nil)
raises("ccexp setTileGID count", count_error("ccexp.TMXLayer:setTileGID", 3, 2), expLayer.setTileGID, expLayer, 1, {x = 0, y = 0}, {})
raises("ccexp layer create count", count_error("ccexp.TMXLayer:create", 2, 3, true), ccexp.TMXLayer.create, ccexp.TMXLayer, 1, 2)
raises("ccexp getTileGIDAt count", count_error("ccexp.TMXLayer:getTileGIDAt", 3, 1), expLayer.getTileGIDAt, expLayer, 1, 2, 3)
raises("a cc layer is no ccexp layer", receiver_error("lua_cc_experimental_TMXLayer_getLayerName"), ccexp.TMXLayer.getLayerName, same)
check("ccexp layer new", tolua.type(ccexp.TMXLayer:new()), "ccexp.TMXLayer")

-- The image tile map: a 3 x 2 TGA, bottom row first.
local function tga(w, h, pixels)
    local header = string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, w % 256, math.floor(w / 256), h % 256, math.floor(h / 256), 24, 0)
    local body = {}
    for i, p in ipairs(pixels) do body[i] = string.char(p[3], p[2], p[1]) end
    return header .. table.concat(body)
end
write("map.tga", tga(3, 2, {{1, 0, 0}, {0, 0, 0}, {2, 7, 9}, {3, 0, 0}, {0, 0, 0}, {4, 0, 0}}))
local atlas = cc.TileMapAtlas:create(dir .. "tiles.png", dir .. "map.tga", 16, 16)
check("atlas type", tolua.type(atlas), "cc.TileMapAtlas")
local c = atlas:getTileAt({x = 2, y = 0})
check("atlas tile", c.r .. "," .. c.g .. "," .. c.b, "2,7,9")
check("atlas upper row", atlas:getTileAt({x = 0, y = 1}).r, 3)
check("atlas setTile", atlas:setTile({r = 5}, {x = 1, y = 0}), atlas)
local set = atlas:getTileAt({x = 1, y = 0})
check("atlas tile set, missing fields 0", set.r .. "," .. set.g .. "," .. set.b, "5,0,0")
check("atlas outside", atlas:getTileAt({x = 3, y = 0}).r, 0)
atlas:setTile({r = 6}, {x = 9, y = 9})
raises("atlas setTile string", invalid("lua_cc_TileMapAtlas_setTile"), atlas.setTile, atlas, "red", {x = 0, y = 0})
check("atlas of a missing map", cc.TileMapAtlas:create(dir .. "tiles.png", dir .. "none.tga", 16, 16), nil)
check("atlas init", cc.TileMapAtlas:new():initWithTileFile(dir .. "tiles.png", dir .. "map.tga", 8, 8), true)
check("atlas release", atlas:releaseMap(), atlas)

-- The other hand-written rows of the same Part: orbit camera, touches, platform, file bytes, console.
local orbit = cc.OrbitCamera:create(1, 2, 0, 30, 0, 45, 0)
local r, zenith, azimuth = orbit:sphericalRadius(0, 0, 0)
check("sphericalRadius gives three numbers", type(r) == "number" and type(zenith) == "number" and type(azimuth) == "number", true)
raises("sphericalRadius count", count_error("cc.OrbitCamera:sphericalRadius", 1, 3), orbit.sphericalRadius, orbit, 1)
check("no touches", #cc.Director:getInstance():getOpenGLView():getAllTouches(), 0)
check("isIOS64bit", cc.Application:getInstance():isIOS64bit(), false)
check("is64BitIOSDevice", cc.Application:getInstance():is64BitIOSDevice(), false)
write("bytes.bin", "a\0b")
check("getDataFromFile keeps zero bytes", cc.FileUtils:getInstance():getDataFromFile(dir .. "bytes.bin"), "a\0b")
local socket = require("socket")
local server = assert(socket.bind("127.0.0.1", 0))
local _, port = server:getsockname()
local console = cc.Director:getInstance():getConsole()
local heardArgs, heardFd
check("addCommand returns the receiver", console:addCommand({name = "hello", help = "greets"}, function(fd, args)
    heardFd, heardArgs = fd, args
    console:send(fd, "pong\n")
end), console)
raises("addCommand count", checks.plain_count_error("cc.Console:addCommand", 1, 2):sub(1, -2), console.addCommand, console, {})
check("listens on the test's socket", console:listenOnFileDescriptor(server:getfd()), true)
server:close()
local client = assert(socket.connect("127.0.0.1", port))
client:settimeout(0)
client:send("hello world\n")
local reply = ""
for _ = 1, 2000 do
    cc.Director:getInstance():mainLoop(1 / 60)
    local got, _, partial = client:receive("*a")
    reply = reply .. (got or partial or "")
    if reply:find("pong") then break end
    socket.sleep(0.01)
end
check("the command ran with the argument text", heardArgs ~= nil and heardArgs:find("world") ~= nil, true)
check("send reached the client", reply:find("pong") ~= nil, true)
client:close()
console:stop()
console:wait(0)

end)
if not ok then fail("script error", err) end
cc.FileUtils:getInstance():removeDirectory(dir)
checks.finish("bindings_cc_tilemaps")
