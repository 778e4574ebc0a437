-- cc.Crypto from a game project run by the real host.
local failures = {}
local function check(name, got, want)
    if got ~= want then failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end

local function run()
    check("md5 abc", cc.Crypto:MD5("abc", false), "900150983cd24fb0d6963f7d28e17f72")
    check("md5 keeps zero bytes", cc.Crypto:MD5("a\0b", false) ~= cc.Crypto:MD5("a", false), true)
    check("base64", cc.Crypto:encodeBase64("hello", 5), "aGVsbG8=")
    check("base64 back", cc.Crypto:decodeBase64("aGVsbG8="), "hello")
    local ok, err = pcall(cc.Crypto.encodeBase64, cc.Crypto, "hello")
    check("length required", ok, false)
    local sealed = cc.Crypto:encryptXXTEA("a game message", 14, "secret", 6)
    check("xxtea round trip", cc.Crypto:decryptXXTEA(sealed, #sealed, "secret", 6), "a game message")
    check("http constant", cc.kCCHTTPRequestStateCompleted ~= nil, true)
end

local ok, err = xpcall(run, debug.traceback)
if not ok then failures[#failures + 1] = "error: " .. tostring(err) end
if #failures > 0 then
    for _, f in ipairs(failures) do release_print("FAIL " .. f) end
    os.exit(1)
end
release_print("crypto: all passed")
os.exit(0)
