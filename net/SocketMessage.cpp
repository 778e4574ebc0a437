// Payload blocks of socket messages: C heap, one trailing zero byte, freed once.
#include "net/SocketMessage.h"
#include <cstdlib>
#include <cstring>

// Builds status and data messages and manages the malloc'd payload a data message owns; the extra
// zero byte comes from calloc, and a failed allocation gives null.
char* copyPayload(const char* bytes, std::size_t length) {
    char* block = static_cast<char*>(std::calloc(length + 1, 1));
    if (block && length) std::memcpy(block, bytes, length);
    return block;
}

SocketMessage SocketMessage::status(int32_t code) {
    SocketMessage m;
    m.code = code;
    m.type = kSocketStatus;
    return m;
}

SocketMessage SocketMessage::received(const char* bytes, std::size_t length, int32_t code) {
    SocketMessage m;
    m.code = code;
    m.type = kSocketData;
    m.data = copyPayload(bytes, length);
    // A failed copy leaves length 0, so it never claims bytes behind a null pointer.
    m.length = m.data ? static_cast<int32_t>(length) : 0;
    return m;
}

void SocketMessage::releasePayload() {
    if (ownsPayload()) std::free(data);
    data = nullptr;
    length = 0;
}
