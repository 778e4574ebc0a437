// Crypto, Network and HTTPRequest rows seen from Lua, without network traffic.
#include "tests/modules/extra/LuaFixture.h"
#include "engine/scene/Director.h"
#include "tests/support/TempDir.h"

using ExtraBindings = LuaFixture;

// The count of 14 guards the list itself: a name entered twice would collapse into one table key
// and lower n. pairs has no fixed order, so the assert message names the constant that differs.
TEST_F(ExtraBindings, ConstantsInModuleCc) {
    run(R"(
        local want = {
            kCCHTTPRequestMethodGET = 0, kCCHTTPRequestMethodPOST = 1,
            kCCHTTPRequestAcceptEncodingIdentity = 0, kCCHTTPRequestAcceptEncodingGzip = 1,
            kCCHTTPRequestAcceptEncodingDeflate = 2,
            kCCHTTPRequestStateIdle = 0, kCCHTTPRequestStateCleared = 1, kCCHTTPRequestStateInProgress = 2,
            kCCHTTPRequestStateCompleted = 3, kCCHTTPRequestStateCancelled = 4, kCCHTTPRequestStateFailed = 5,
            kCCNetworkStatusNotReachable = 0, kCCNetworkStatusReachableViaWiFi = 1,
            kCCNetworkStatusReachableViaWWAN = 2,
        }
        local n = 0
        for name, value in pairs(want) do
            n = n + 1
            assert(cc[name] == value, name .. " is " .. tostring(cc[name]))
        end
        assert(n == 14)
    )");
}

TEST_F(ExtraBindings, CryptoDigestsAndBase64) {
    testsupport::TempDir dir;
    std::string path = dir.write("md5file.txt", "abc");
    // The path goes in as a global instead of being pasted into the chunk, so no character in it
    // needs escaping for Lua.
    lua_pushstring(L, path.c_str());
    lua_setglobal(L, "path");
    // The C++ raw string passes backslashes through unchanged, so it is Lua that turns "a\0b" into
    // three bytes. Lengths given by the script are clamped to the string: 100 on "fo" acts as 2,
    // and -3 acts as empty and gives nil. decryptAES256 without arguments also returns nil, where
    // MD5 without arguments raises an error.
    run(R"(
        local hex = "900150983cd24fb0d6963f7d28e17f72"
        assert(cc.Crypto:MD5("abc") == hex)
        assert(cc.Crypto:MD5("abc", false) == hex)
        local raw = cc.Crypto:MD5("abc", true)
        assert(#raw == 16 and raw:byte(1) == 0x90 and raw:byte(16) == 0x72)
        assert(cc.Crypto:MD5("a\0b") ~= cc.Crypto:MD5("a"), "zero bytes are hashed")
        assert(cc.Crypto:MD5File(path) == hex)
        local none, message = cc.Crypto:MD5File(path .. ".missing")
        assert(none == nil and message == "cannot open file '" .. path .. ".missing'", tostring(message))

        assert(cc.Crypto:encodeBase64("foobar", 6) == "Zm9vYmFy")
        assert(cc.Crypto:encodeBase64("foobar", 2) == "Zm8=")
        assert(cc.Crypto:encodeBase64("fo", 100) == "Zm8=", "lengths stay inside the string")
        assert(cc.Crypto:encodeBase64("fo", -3) == nil)
        assert(cc.Crypto:encodeBase64("", 0) == nil)
        assert(cc.Crypto:decodeBase64("Zm9vYmFy") == "foobar")
        assert(cc.Crypto:decodeBase64("Zm9v YmFy") == "foo")
        assert(cc.Crypto:decodeBase64("") == nil)

        assert(cc.Crypto:getAES256KeyLength() == 0)
        assert(cc.Crypto:encryptAES256("data", 4, "key", 3) == nil)
        assert(cc.Crypto:decryptAES256() == nil)
    )");
}

TEST_F(ExtraBindings, XxteaRoundTripsWithAScriptKeyLikeTheScriptCipher) {
    const std::string plain = "local x = 1\0tail", key = "2dxLua";
    uint32_t n = 0;
    // The expected bytes come from a separate implementation, so the test pins the exact format
    // and not merely that encrypting and decrypting agree with each other.
    unsigned char* sealed = straightforward::xxteaEncipher(reinterpret_cast<const unsigned char*>(plain.data()),
                                                           static_cast<uint32_t>(plain.size()),
                                                           reinterpret_cast<const unsigned char*>(key.data()),
                                                           static_cast<uint32_t>(key.size()), &n);
    lua_pushlstring(L, reinterpret_cast<char*>(sealed), n);
    lua_setglobal(L, "expected");
    // lua_pushlstring has made its own copy, so the malloc'd buffer can go before the script runs.
    free(sealed);
    lua_pushlstring(L, plain.data(), plain.size());
    lua_setglobal(L, "plain");
    // Failed decryption has to come back as nil and not as an error: a wrong key, a length of 3
    // that cuts the data short, and empty data. The key checks compare ciphertexts, so the
    // six-byte key and its eight-byte form with two zeros appended must produce identical output.
    run(R"(
        local key = "2dxLua"
        local sealed = cc.Crypto:encryptXXTEA(plain, #plain, key, #key)
        assert(sealed == expected, "same bytes as the script cipher")
        assert(cc.Crypto:decryptXXTEA(sealed, #sealed, key, #key) == plain)
        assert(cc.Crypto:decryptXXTEA(sealed, #sealed, "other", 5) == nil)
        assert(cc.Crypto:decryptXXTEA(sealed, 3, key, #key) == nil)
        assert(cc.Crypto:decryptXXTEA("", 0, key, #key) == nil)
        -- a short key is the same key padded with zero bytes; bytes after the 16th do not count
        assert(cc.Crypto:encryptXXTEA("abc", 3, key, #key) == cc.Crypto:encryptXXTEA("abc", 3, key .. "\0\0", 8))
        local long = "0123456789abcdef"
        assert(cc.Crypto:encryptXXTEA("abc", 3, long, 16) == cc.Crypto:encryptXXTEA("abc", 3, long .. "xyz", 19))
    )");
}

// Two different checks are told apart here. getState({}) fails the type check on its argument,
// while start(nil) gets past that check and fails on the missing self. A nil listener is allowed:
// the setTimeout and addRequestHeader rows create their request with one and must fail only in the
// method that follows.
TEST_F(ExtraBindings, RowsCheckTheirArguments) {
    struct Row { const char* chunk; const char* message; } rows[] = {
        {"cc.Crypto:MD5()", "error in function 'tolua_Crypto_MD5'."},
        {"cc.Crypto:MD5File({})", "error in function 'tolua_Crypto_MD5File'."},
        {"cc.Crypto:encodeBase64('abc')", "error in function 'tolua_Crypto_encodeBase64'."},
        {"cc.Crypto:encryptXXTEA('abc', 3, nil, 0)", "error in function 'tolua_Crypto_encryptXXTEA'."},
        {"cc.HTTPRequest:createWithUrl(nil)", "error in function 'tolua_HTTPRequest_createWithUrl'."},
        {"cc.HTTPRequest:createWithUrl(nil, 'http://x/', 'post')",
         "error in function 'tolua_HTTPRequest_createWithUrl'."},
        {"cc.HTTPRequest.getState({})", "error in function 'tolua_HTTPRequest_getState'."},
        {"cc.HTTPRequest.start(nil)", "invalid 'self' in function 'tolua_HTTPRequest_start'"},
        {"cc.HTTPRequest:createWithUrl(nil, 'http://x/'):setTimeout('soon')",
         "error in function 'tolua_HTTPRequest_setTimeout'."},
        {"cc.HTTPRequest:createWithUrl(nil, 'http://x/'):addRequestHeader()",
         "error in function 'tolua_HTTPRequest_addRequestHeader'."},
        {"cc.Network:createHTTPRequest(print)", "error in function 'tolua_Network_createHTTPRequest'."},
    };
    for (const Row& row : rows) {
        std::string message = errorOf(row.chunk);
        // The expected text is searched for within the message, since Lua and tolua may add a
        // position or further detail around it. If the chunk raises nothing, errorOf returns "<no
        // error>", which matches no row.
        EXPECT_NE(message.find(row.message), std::string::npos) << row.chunk << " raised: " << message;
    }
}

// The .invalid domain is reserved and never resolves, so true for it shows the answer does not
// depend on a lookup. The status is the WWAN constant even though local WiFi is reported as
// available, so scripts cannot derive one from the other.
TEST_F(ExtraBindings, NetworkAnswers) {
    run(R"(
        assert(cc.Network:isLocalWiFiAvailable() == true)
        assert(cc.Network:isInternetConnectionAvailable() == true)
        assert(cc.Network:isHostNameReachable("example.invalid") == true)
        assert(cc.Network:getInternetConnectionStatus() == cc.kCCNetworkStatusReachableViaWWAN)
    )");
}

// The request is never started, so its getters must give 0 or an empty string rather than fail.
// Reference counts are compared with the value read first, because the starting count depends on
// who else holds the object at that moment. The release matches the retain, leaving the request's
// lifetime unchanged.
TEST_F(ExtraBindings, RequestObjectsTypesAndRefRows) {
    run(R"(
        r = cc.HTTPRequest:createWithUrl(function() end, "http://127.0.0.1:9/", cc.kCCHTTPRequestMethodPOST)
        assert(tolua.type(r) == "HTTPRequest")
        assert(r:getState() == cc.kCCHTTPRequestStateIdle)
        assert(r:getRequestUrl() == "", "the creation URL is not stored")
        r:setRequestUrl("http://127.0.0.1:9/other")
        assert(r:getRequestUrl() == "http://127.0.0.1:9/other")
        assert(r:getResponseStatusCode() == 0 and r:getResponseData() == "" and r:getResponseDataLength() == 0)
        local count = r:getReferenceCount()
        r:retain()
        assert(r:getReferenceCount() == count + 1)
        r:release()
        assert(r:getReferenceCount() == count)
    )");
}

// The fixture's bridge records each released handler id in `released`, which is how the test sees
// a listener go. Two requests are made: one is kept in a global with a function as listener, the
// other is dropped at once and has a string in its place.
TEST_F(ExtraBindings, AHeldRequestOutlivesItsFrameAndIsReleasedWithItsUserdata) {
    run(R"(
        held = cc.HTTPRequest:createWithUrl(function() end, "http://127.0.0.1:9/")
        cc.HTTPRequest:createWithUrl("not a function", "http://127.0.0.1:9/")
    )");
    cc::Director::getInstance()->mainLoop(); // drains the autorelease pool
    // The pool has given up its reference by now, so the call works only because the userdata
    // holds one of its own.
    run("assert(held:getState() == cc.kCCHTTPRequestStateIdle)");
    EXPECT_TRUE(released.empty());
    // Clearing the global makes the userdata garbage, and its finalizer drops the last reference.
    // The second pass collects what the first one's finalizers let go.
    run("held = nil; collectgarbage(); collectgarbage()");
    // Exactly one id is expected although two requests were created, as the string listener was
    // never registered.
    EXPECT_EQ(released.size(), 1u) << "the listener goes with the request; a non-function listener has no id";
}
