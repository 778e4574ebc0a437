-- Sound files for the audio fixtures: load with dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/sounds.lua").
local sounds = {}

-- A 16-bit mono WAV tone of `seconds` at 8000 Hz; `claimed` overrides the data size in the header.
function sounds.wav_tone(seconds, claimed)
    local rate, n = 8000, math.floor(8000 * seconds)
    local function le(v, bytes)
        local t = {}
        for i = 1, bytes do t[i] = string.char(v % 256); v = math.floor(v / 256) end
        return table.concat(t)
    end
    local samples = {}
    for i = 0, n - 1 do
        samples[#samples + 1] = le(math.floor(8000 * math.sin(2 * math.pi * 440 * i / rate)) % 65536, 2)
    end
    local data = table.concat(samples)
    local size = claimed or #data
    return "RIFF" .. le(36 + size, 4) .. "WAVE" .. "fmt " .. le(16, 4) .. le(1, 2) .. le(1, 2) .. le(rate, 4)
        .. le(rate * 2, 4) .. le(2, 2) .. le(16, 2) .. "data" .. le(size, 4) .. data
end
-- `count` MPEG-1 layer III frames of silence, 32 kbit/s stereo at 44.1 kHz: 104 bytes a frame,
-- each 1152 sample frames (20,000 of them: 2 MB of file, 88 MiB decoded).
function sounds.mp3_silence(count)
    return string.rep("\255\251\16" .. string.rep("\0", 101), count)
end
return sounds
