-- PNG files for the fixtures: written by hand (make_png, write_file) and read back to pixels (read_png).
local png = {}

-- A PNG written by hand: 8-bit RGB(A), the pixels in one stored deflate block.
local function be32(n)
    return string.char(bit.band(bit.rshift(n, 24), 255), bit.band(bit.rshift(n, 16), 255),
        bit.band(bit.rshift(n, 8), 255), bit.band(n, 255))
end
local crc_table = {}
for i = 0, 255 do
    local c = i
    for _ = 1, 8 do c = bit.band(c, 1) == 1 and bit.bxor(0xEDB88320, bit.rshift(c, 1)) or bit.rshift(c, 1) end
    crc_table[i] = c
end
local function crc32(s)
    local c = 0xFFFFFFFF
    for i = 1, #s do c = bit.bxor(crc_table[bit.band(bit.bxor(c, s:byte(i)), 255)], bit.rshift(c, 8)) end
    return bit.bxor(c, 0xFFFFFFFF)
end
png.crc32 = crc32
local function chunk(kind, body) return be32(#body) .. kind .. body .. be32(crc32(kind .. body)) end
function png.make_png(width, height, channels, pixels)
    local raw = {}
    for y = 0, height - 1 do
        raw[#raw + 1] = "\0"
        for x = 0, width - 1 do
            local p = pixels[y * width + x + 1]
            for c = 1, channels do raw[#raw + 1] = string.char(p[c]) end
        end
    end
    raw = table.concat(raw)
    local a, b = 1, 0
    for i = 1, #raw do a = (a + raw:byte(i)) % 65521; b = (b + a) % 65521 end
    local n = #raw
    local zlib = "\120\1\1" .. string.char(n % 256, math.floor(n / 256), 255 - n % 256, 255 - math.floor(n / 256))
        .. raw .. be32(b * 65536 + a)
    return "\137PNG\r\n\26\n" .. chunk("IHDR", be32(width) .. be32(height) .. string.char(8, channels == 4 and 6 or 2, 0, 0, 0))
        .. chunk("IDAT", zlib) .. chunk("IEND", "")
end

-- The pixels of a PNG the host wrote, decoded by a small reader of our own (Python's zlib):
-- {width = w, height = h, channels = c, bytes = {...}}, or nil when it cannot be read.
function png.read_png(path)
    local script = os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png_pixels.py"
    local pipe = io.popen("python3 '" .. script .. "' '" .. path .. "' 2>/dev/null")
    local text = pipe:read("*a")
    pipe:close()
    local numbers = {}
    for n in text:gmatch("%d+") do numbers[#numbers + 1] = tonumber(n) end
    if #numbers < 3 then return nil end
    local bytes = {}
    for i = 4, #numbers do bytes[#bytes + 1] = numbers[i] end
    return {width = numbers[1], height = numbers[2], channels = numbers[3], bytes = bytes}
end

-- A reader of an image's (r, g, b) at point (x, y) of a window of `size` points, y counted up
-- from the bottom as points are.
function png.point_reader(image, size)
    return function(x, y)
        local scaleX, scaleY = image.width / size.width, image.height / size.height
        local px, py = math.floor((x + 0.5) * scaleX), math.floor((y + 0.5) * scaleY)
        local i = ((image.height - 1 - py) * image.width + px) * image.channels
        return {image.bytes[i + 1], image.bytes[i + 2], image.bytes[i + 3]}
    end
end

function png.write_file(path, bytes)
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
end

-- Writes a width x height image of one RGBA colour (opaque grey unless given) and returns its path.
function png.write_solid(path, width, height, rgba)
    local pixels = {}
    for i = 1, width * height do pixels[i] = rgba or {200, 200, 200, 255} end
    png.write_file(path, png.make_png(width, height, 4, pixels))
    return path
end

-- The width and height in a PNG's header, or nil.
local function png_size(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local head = file:read(24)
    file:close()
    if not head or #head < 24 or head:sub(13, 16) ~= "IHDR" then return nil end
    local function u32(at)
        local a, b, c, d = head:byte(at, at + 3)
        return ((a * 256 + b) * 256 + c) * 256 + d
    end
    return {width = u32(17), height = u32(21)}
end

-- The colours {r, g, b} of a captured frame at the points {x, y} of a window of `win`
-- points (y up from the bottom, as points count), read without the other pixels; nil
-- when the file does not read.
function png.point_colours(path, win, points)
    local size = png_size(path)
    if not size then return nil end
    local places = {}
    for i, p in ipairs(points) do
        local px = math.floor((p[1] + 0.5) * size.width / win.width)
        local py = math.floor((p[2] + 0.5) * size.height / win.height)
        places[i] = string.format("%d,%d", px, size.height - 1 - py)
    end
    local script = os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/png_pixels.py"
    local pipe = io.popen("python3 '" .. script .. "' '" .. path .. "' " .. table.concat(places, " ") .. " 2>/dev/null")
    local text = pipe:read("*a")
    pipe:close()
    local numbers = {}
    for n in text:gmatch("%d+") do numbers[#numbers + 1] = tonumber(n) end
    local channels = numbers[3]
    if not channels or #numbers ~= 3 + channels * #points then return nil end
    local colours = {}
    for i = 1, #points do
        local at = 3 + (i - 1) * channels
        colours[i] = {numbers[at + 1], numbers[at + 2], numbers[at + 3]}
    end
    return colours
end

return png
