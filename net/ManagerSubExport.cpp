// The peer side's wiring check.
#include "net/ManagerSubExport.h"
#include "net/SocketCallback.h"

// Calls the handler straight through the installed invoker, so no queue, tick or connection is
// involved.
void ManagerSubExport::testCb() {
    if (_handler <= 0) return;
    static const char kText[] = "Ha ha ha";
    SocketHandlerArgs args;
    args.code = 2;
    args.bytes = kText;
    // Leaves out the terminating zero: 9 - 1 = 8 bytes.
    args.length = sizeof kText - 1;
    SocketCallback::invokeHandler(_handler, args);
}
