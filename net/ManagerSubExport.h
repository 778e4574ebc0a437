// The peer side of the local server as the scripts see it: overridable operations whose defaults do nothing.
#pragma once
#include <string>

class ManagerSubExport {
public:
    virtual ~ManagerSubExport() = default;

    // A peer implementation overrides these; the defaults report failure or do nothing.
    virtual bool startTcp(const std::string& host, int port) { return false; }
    virtual bool stopTcp() { return false; }
    virtual bool sendMsgToMain(const char* bytes, int length) { return false; }
    // Keeps the first handler; the second is not used by the defaults.
    virtual void registerLuaCallback(int handler, int secondHandler) { _handler = handler; }
    virtual void setUId(int id) {}
    virtual void releaseInstance() {}

    // Main thread: calls the first handler with 2 and "Ha ha ha", so a script can
    // check its wiring without a main instance.
    void testCb();

    int handler() const { return _handler; }

protected:
    int _handler = 0;
};
