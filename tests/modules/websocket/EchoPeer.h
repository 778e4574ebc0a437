// The loopback echo peer of tests/lua/network/peers.py, started once per test program, and
// its addresses.
#pragma once
#include "tests/modules/http/LoopbackPeer.h"
#include <sstream>
#include <string>

struct Ports {
    int ws = 0, wss = 0;
    std::string cert; // the wss peer's certificate (empty without the openssl tool)
};

inline Ports peerPorts() {
    static LoopbackPeer peer("tests/lua/network/peers.py", "serve");
    std::istringstream in(peer.line());
    int http = 0;
    Ports p;
    in >> http >> p.ws >> p.wss >> p.cert;
    return p;
}

inline std::string wsUrl() { return "ws://127.0.0.1:" + std::to_string(peerPorts().ws) + "/"; }
