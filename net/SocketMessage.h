// The record that network threads queue for the main thread: a status, a received block, or numbers with a payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Message kinds; the kind decides which arguments the script handler receives.
enum SocketMessageType : int32_t {
    kSocketStatus = 0,        // (code, "")
    kSocketData = 1,          // (code, bytes)
    kSocketIgnored = 2,       // dropped without a call
    kSocketNumbersText = 3,   // (code, value1, value2, text)
    kSocketNumbersData = 4,   // (code, value1, value2, bytes)
};

// Codes the game client and the local server hand to script handlers.
enum SocketCode : int32_t {
    kSocketConnected = 0,
    kSocketReceived = 1000,
    kSocketFailed = -1,
    kSocketReceiveError = -2,
    kSocketClosed = -3,
};

// Copied by value; copying shares `data`. The producer allocates `data` with
// makeData, queues the message and forgets the block: the queue frees it once.
struct SocketMessage {
    int32_t code = 0;
    int32_t type = kSocketStatus;
    std::string text;
    char* data = nullptr;  // malloc'd, `length` bytes followed by one zero byte
    int32_t length = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;

    static SocketMessage status(int32_t code);
    // A kind 1 message owning a zero-terminated copy of `bytes`; null data when
    // the allocation fails (the queue then logs and drops it).
    static SocketMessage received(const char* bytes, std::size_t length, int32_t code = kSocketReceived);

    bool ownsPayload() const { return type == kSocketData || type == kSocketNumbersData; }
    // Frees the payload of the kinds that own one and forgets the pointer.
    void releasePayload();
};

// A malloc'd block of length + 1 zero-filled bytes with `bytes` copied to its front.
char* copyPayload(const char* bytes, std::size_t length);
