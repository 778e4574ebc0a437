// Binary messages handed to scripts as arrays of byte values: several sockets flooding large
// messages cost the main thread at most a frame's share of array elements a frame, every
// array arrives whole and in order, and a socket dropped in the middle of a message lets its
// unfinished array go.
#include "bindings/ModuleInstallers.h"
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "tests/bindings/ScriptEngineHarness.h"
#include "tests/modules/websocket/EchoPeer.h"
#include <algorithm>
#include <chrono>

namespace {

class WebSocketArrays : public ScriptEngineHarness {
protected:
    void SetUp() override { startEngine(install_network_module); }
    void TearDown() override { stopEngine(); }
    double number(const char* code) {
        luaL_dostring(L, code);
        const double n = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return n;
    }
};

} // namespace

TEST_F(WebSocketArrays, FloodsCostAFramesShareOfElements) {
    constexpr int kSockets = 4, kCount = 2, kSize = (1 << 20) + 7;
    ASSERT_EQ(run("URL = '" + wsUrl() + "'; SIZE = " + std::to_string(kSize) + R"(
        opened, whole, broken, sockets = 0, {}, 0, {}
        for i = 1, 4 do
            local ws = cc.WebSocket:create(URL)
            sockets[i] = ws
            whole[i] = 0
            ws:registerScriptHandler(function() opened = opened + 1 end, 0)
            ws:registerScriptHandler(function(bytes)
                local ok = type(bytes) == "table" and #bytes == SIZE
                for k = 1, SIZE do
                    if not ok then break end
                    ok = bytes[k] == (k - 1) % 256
                end
                if ok then whole[i] = whole[i] + 1 else broken = broken + 1 end
            end, 1)
        end)"),
              "");
    auto frame = [] { cc::Director::getInstance()->mainLoop(0.016f); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number("return opened") < kSockets && std::chrono::steady_clock::now() < deadline) frame();
    ASSERT_EQ(number("return opened"), kSockets);
    ASSERT_EQ(run("for i = 1, 4 do sockets[i]:sendString('binary-flood " + std::to_string(kCount) + " " +
                  std::to_string(kSize) + "') end"),
              "");
    // The fourth socket goes once its first message is under way (some of its array made).
    size_t most = 0, frames = 0;
    bool dropped = false;
    const auto done = [&] { return number("return whole[1] + whole[2] + whole[3]") == 3 * kCount; };
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        const size_t before = network_bindings::byteArrayEntriesMade();
        frame();
        const size_t made = network_bindings::byteArrayEntriesMade() - before;
        most = std::max(most, made);
        ++frames;
        if (!dropped && made > 0 && frames > 4) {
            ASSERT_EQ(run("sockets[4] = nil; collectgarbage('collect')"), "");
            dropped = true;
        }
    }
    ASSERT_TRUE(done());
    EXPECT_TRUE(dropped);
    EXPECT_LE(most, size_t(256) << 10);
    EXPECT_EQ(number("return broken"), 0);
    ASSERT_EQ(run("for i = 1, 3 do sockets[i]:close() end; sockets = nil; collectgarbage('collect')"), "");
}
