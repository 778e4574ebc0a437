// A script engine that runs nothing: tests derive from it and override only what they watch.
#pragma once
#include "engine/base/ScriptEngine.h"

namespace testsupport {

class StubScriptEngine : public cc::ScriptEngineProtocol {
public:
    int runString(const char*) override { return 0; }
    int runScriptFile(const char*) override { return 0; }
    int callGlobalFunction(const char*) override { return 0; }
    int dispatchScriptEvent(const cc::ScriptEvent&) override { return 0; }
    bool raiseAssert(const char*) override { return false; }
    bool applyConfig(int, const char*) override { return false; }
};

} // namespace testsupport
