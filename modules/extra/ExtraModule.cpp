// Lua rows of Crypto, HTTPRequest and Network: argument checks, one native call, one push.
#include "modules/extra/ExtraModule.h"
#include "modules/crypto/Crypto.h"
#include "engine/network/HTTPRequest.h"
#include "bridge/LuaRefSeams.h"
#include "bridge/LuaStack.h"
#include <lua.hpp>
#include <tolua++.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

using cc::extra::Crypto;
using cc::extra::HTTPRequest;
using cc::extra::Network;

namespace {

const char kRequestType[] = "HTTPRequest";
// Registry table (weak keys) of the request userdata that hold a reference of their own.
const char kOwnedKey[] = "extra.owned_requests";

cc::extra::LuaHandlerBridge s_bridge = cc::extra::defaultLuaHandlerBridge();
// The state request events go to; cleared when that state closes.
lua_State* s_eventState = nullptr;

// ---- argument helpers ----

// Lua errors unwind past these frames, so messages live in plain buffers.
int argumentError(lua_State* L, const char* row, tolua_Error* err) {
    char message[160];
    snprintf(message, sizeof message, "#ferror in function '%s'.", row);
    lua_raise_check_error(L, message, err);
    return 0;
}

// Lua numbers to int: truncation toward zero, INT_MIN outside the 32-bit range.
int toInt(lua_State* L, int index, int def) {
    double v = tolua_tonumber(L, index, def);
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(std::trunc(v));
}

std::string toString(lua_State* L, int index, const char* def = "") {
    if (lua_isnoneornil(L, index)) return def;
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return s ? std::string(s, n) : std::string(def);
}

// A length the script passes, kept inside the string it describes.
size_t clampLength(lua_State* L, int index, size_t actual) {
    double v = tolua_tonumber(L, index, 0);
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(actual) ? actual : static_cast<size_t>(v);
}

// Checks `types` ('s' string, 'n' number; upper case: optional, nil counts as absent)
// from argument `first` on. Numbers pass as strings, numeric strings as numbers.
bool checkArgs(lua_State* L, const char* row, int first, const char* types, tolua_Error* err) {
    for (int i = 0; types[i]; ++i) {
        int index = first + i;
        char kind = types[i];
        bool ok = (kind == 'S' || kind == 'N') && lua_isnoneornil(L, index);
        if (!ok && (kind == 's' || kind == 'S'))
            ok = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER;
        if (!ok && (kind == 'n' || kind == 'N')) ok = lua_isnumber(L, index) != 0;
        if (!ok) {
            err->index = index;
            err->array = 0;
            err->type = kind == 'n' || kind == 'N' ? "number" : "string";
            return argumentError(L, row, err) != 0;
        }
    }
    return true;
}

HTTPRequest* checkSelf(lua_State* L, const char* row) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, kRequestType, 0, &err)) {
        argumentError(L, row, &err);
        return nullptr;
    }
    auto* request = static_cast<HTTPRequest*>(tolua_tousertype(L, 1, nullptr));
    if (!request) {
        char message[160];
        snprintf(message, sizeof message, "invalid 'self' in function '%s'", row);
        lua_raise_check_error(L, message, nullptr);
    }
    return request;
}

// Pushes the request's one userdata. The first userdata of a request takes a reference
// that its collection gives back, so a script never holds a freed request.
void pushRequest(lua_State* L, HTTPRequest* request) {
    if (!request) {
        lua_pushnil(L);
        return;
    }
    tolua_pushusertype(L, request, kRequestType);
    int ud = lua_gettop(L);
    lua_pushstring(L, kOwnedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, ud);
    lua_rawget(L, -2);
    bool owned = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!owned) {
        lua_pushvalue(L, ud);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        request->retain();
        tolua_register_gc(L, ud);
    }
    lua_pop(L, 1);
}

int collectRequest(lua_State* L) {
    if (auto* request = static_cast<HTTPRequest*>(tolua_tousertype(L, 1, nullptr))) request->release();
    return 0;
}

int forgetEventState(lua_State* L) {
    if (s_eventState == L) s_eventState = nullptr;
    return 0;
}

void deliverEvent(int listener, const cc::extra::HTTPRequestEvent& event) {
    lua_State* L = s_eventState;
    if (!L || !s_bridge.callHandler) return;
    // Runs from the frame's update, outside any Lua call: the stack starts empty.
    lua_settop(L, 0);
    lua_createtable(L, 0, 4);
    lua_pushstring(L, event.name);
    lua_setfield(L, -2, "name");
    if (event.progress) {
        lua_pushnumber(L, event.total);
        lua_setfield(L, -2, "total");
        lua_pushnumber(L, event.dltotal);
        lua_setfield(L, -2, "dltotal");
    }
    pushRequest(L, event.request);
    lua_setfield(L, -2, "request");
    s_bridge.callHandler(L, listener, 1);
    lua_settop(L, 0);
}

void releaseListener(int listener) {
    if (s_eventState && s_bridge.releaseHandler) s_bridge.releaseHandler(s_eventState, listener);
}

int refListener(lua_State* L, int index) {
    return lua_isfunction(L, index) && s_bridge.refFunction ? s_bridge.refFunction(L, index) : 0;
}

// ---- Crypto ----

int tolua_Crypto_getAES256KeyLength(lua_State* L) {
    tolua_pushnumber(L, Crypto::getAES256KeyLength());
    return 1;
}

int tolua_Crypto_encryptAES256(lua_State* L) { return Crypto::encryptAES256(L, nullptr, 0, nullptr, 0); }
int tolua_Crypto_decryptAES256(lua_State* L) { return Crypto::decryptAES256(L, nullptr, 0, nullptr, 0); }

int xxteaRow(lua_State* L, const char* row, bool decrypt) {
    tolua_Error err;
    if (!checkArgs(L, row, 2, "snsn", &err)) return 0;
    size_t dataSize = 0, keySize = 0;
    const char* data = lua_tolstring(L, 2, &dataSize);
    const char* key = lua_tolstring(L, 4, &keySize);
    size_t dataLength = clampLength(L, 3, dataSize), keyLength = clampLength(L, 5, keySize);
    return decrypt ? Crypto::decryptXXTEA(L, data, dataLength, key, keyLength)
                   : Crypto::encryptXXTEA(L, data, dataLength, key, keyLength);
}

int tolua_Crypto_encryptXXTEA(lua_State* L) { return xxteaRow(L, "tolua_Crypto_encryptXXTEA", false); }
int tolua_Crypto_decryptXXTEA(lua_State* L) { return xxteaRow(L, "tolua_Crypto_decryptXXTEA", true); }

int tolua_Crypto_encodeBase64(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_Crypto_encodeBase64", 2, "sn", &err)) return 0;
    size_t size = 0;
    const char* data = lua_tolstring(L, 2, &size);
    return Crypto::encodeBase64(L, data, clampLength(L, 3, size));
}

int tolua_Crypto_decodeBase64(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_Crypto_decodeBase64", 2, "s", &err)) return 0;
    return Crypto::decodeBase64(L, lua_tostring(L, 2));
}

int tolua_Crypto_MD5(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_Crypto_MD5", 2, "s", &err)) return 0;
    size_t size = 0;
    const char* data = lua_tolstring(L, 2, &size);
    return Crypto::MD5(L, data, size, tolua_toboolean(L, 3, 0) != 0);
}

int tolua_Crypto_MD5File(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_Crypto_MD5File", 2, "s", &err)) return 0;
    return Crypto::MD5File(L, lua_tostring(L, 2));
}

// ---- HTTPRequest ----

int tolua_HTTPRequest_createWithUrl(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_HTTPRequest_createWithUrl", 3, "sN", &err)) return 0;
    std::string url = toString(L, 3);
    int method = toInt(L, 4, 0);
    pushRequest(L, HTTPRequest::createWithUrl(refListener(L, 2), url, method));
    return 1;
}

// Rows that take the request and the argument types in `types` from argument 2 on.
#define REQUEST_ROW(name, types)                                                \
    int tolua_HTTPRequest_##name(lua_State* L) {                                \
        static const char kRow[] = "tolua_HTTPRequest_" #name;                 \
        HTTPRequest* self = checkSelf(L, kRow);                                 \
        tolua_Error err;                                                        \
        if (!self || !checkArgs(L, kRow, 2, types, &err)) return 0;             \
        return name##Body(L, self);                                             \
    }

int setRequestUrlBody(lua_State* L, HTTPRequest* r) { r->setRequestUrl(toString(L, 2)); return 0; }
int getRequestUrlBody(lua_State* L, HTTPRequest* r) { tolua_pushstring(L, r->getRequestUrl().c_str()); return 1; }
int addRequestHeaderBody(lua_State* L, HTTPRequest* r) { r->addRequestHeader(toString(L, 2)); return 0; }
int addPOSTValueBody(lua_State* L, HTTPRequest* r) { r->addPOSTValue(toString(L, 2), toString(L, 3)); return 0; }
int setPOSTDataBody(lua_State* L, HTTPRequest* r) {
    size_t size = 0;
    const char* data = lua_tolstring(L, 2, &size);
    r->setPOSTData(data, size);
    return 0;
}
int addFormFileBody(lua_State* L, HTTPRequest* r) {
    r->addFormFile(toString(L, 2), toString(L, 3), toString(L, 4, "application/octet-stream"));
    return 0;
}
int addFormContentsBody(lua_State* L, HTTPRequest* r) { r->addFormContents(toString(L, 2), toString(L, 3)); return 0; }
int setCookieStringBody(lua_State* L, HTTPRequest* r) { r->setCookieString(toString(L, 2)); return 0; }
int getCookieStringBody(lua_State* L, HTTPRequest* r) { tolua_pushstring(L, r->getCookieString().c_str()); return 1; }
int setAcceptEncodingBody(lua_State* L, HTTPRequest* r) { r->setAcceptEncoding(toInt(L, 2, 0)); return 0; }
int setTimeoutBody(lua_State* L, HTTPRequest* r) { r->setTimeout(toInt(L, 2, 0)); return 0; }
int startBody(lua_State* L, HTTPRequest* r) { tolua_pushboolean(L, r->start()); return 1; }
int cancelBody(lua_State*, HTTPRequest* r) { r->cancel(); return 0; }
int getStateBody(lua_State* L, HTTPRequest* r) { tolua_pushnumber(L, r->getState()); return 1; }
int getResponseStatusCodeBody(lua_State* L, HTTPRequest* r) { tolua_pushnumber(L, r->getResponseStatusCode()); return 1; }
int getResponseHeadersStringBody(lua_State* L, HTTPRequest* r) {
    tolua_pushstring(L, r->getResponseHeadersString().c_str());
    return 1;
}
int getResponseStringBody(lua_State* L, HTTPRequest* r) { tolua_pushstring(L, r->getResponseString().c_str()); return 1; }
int getResponseDataBody(lua_State* L, HTTPRequest* r) {
    lua_settop(L, 0);
    lua_pushlstring(L, r->getResponseBytes(), r->getResponseDataLength());
    return 1;
}
int getResponseDataLengthBody(lua_State* L, HTTPRequest* r) {
    tolua_pushnumber(L, static_cast<lua_Number>(r->getResponseDataLength()));
    return 1;
}
int saveResponseDataBody(lua_State* L, HTTPRequest* r) {
    tolua_pushnumber(L, static_cast<lua_Number>(r->saveResponseData(toString(L, 2))));
    return 1;
}
int getErrorCodeBody(lua_State* L, HTTPRequest* r) { tolua_pushnumber(L, r->getErrorCode()); return 1; }
int getErrorMessageBody(lua_State* L, HTTPRequest* r) { tolua_pushstring(L, r->getErrorMessage().c_str()); return 1; }

REQUEST_ROW(setRequestUrl, "s")
REQUEST_ROW(getRequestUrl, "")
REQUEST_ROW(addRequestHeader, "s")
REQUEST_ROW(addPOSTValue, "sS")
REQUEST_ROW(setPOSTData, "s")
REQUEST_ROW(addFormFile, "ssS")
REQUEST_ROW(addFormContents, "ss")
REQUEST_ROW(setCookieString, "S")
REQUEST_ROW(getCookieString, "")
REQUEST_ROW(setAcceptEncoding, "n")
REQUEST_ROW(setTimeout, "n")
REQUEST_ROW(start, "")
REQUEST_ROW(cancel, "")
REQUEST_ROW(getState, "")
REQUEST_ROW(getResponseStatusCode, "")
REQUEST_ROW(getResponseHeadersString, "")
REQUEST_ROW(getResponseString, "")
REQUEST_ROW(getResponseData, "")
REQUEST_ROW(getResponseDataLength, "")
REQUEST_ROW(saveResponseData, "s")
REQUEST_ROW(getErrorCode, "")
REQUEST_ROW(getErrorMessage, "")
#undef REQUEST_ROW

// ---- Network ----

int tolua_Network_isLocalWiFiAvailable(lua_State* L) {
    tolua_pushboolean(L, Network::isLocalWiFiAvailable());
    return 1;
}
int tolua_Network_isInternetConnectionAvailable(lua_State* L) {
    tolua_pushboolean(L, Network::isInternetConnectionAvailable());
    return 1;
}
int tolua_Network_isHostNameReachable(lua_State* L) {
    tolua_pushboolean(L, Network::isHostNameReachable(toString(L, 2)));
    return 1;
}
int tolua_Network_getInternetConnectionStatus(lua_State* L) {
    tolua_pushnumber(L, Network::getInternetConnectionStatus());
    return 1;
}
int tolua_Network_createHTTPRequest(lua_State* L) {
    tolua_Error err;
    if (!checkArgs(L, "tolua_Network_createHTTPRequest", 3, "sN", &err)) return 0;
    std::string url = toString(L, 3);
    int method = toInt(L, 4, 0);
    pushRequest(L, Network::createHTTPRequest(refListener(L, 2), url, method));
    return 1;
}

// ---- the default handler bridge: the Lua stack's handler ids ----

int defaultRef(lua_State* L, int index) { return lua_ref_function(L, index); }

void defaultCall(lua_State* L, int id, int nargs) {
    if (LuaStack* stack = LuaStack::fromState(L))
        stack->callHandler(id, nargs);
    else
        lua_pop(L, nargs);
}

void defaultRelease(lua_State* L, int id) { lua_remove_function_ref(L, id); }

void installListenerCalls() {
    HTTPRequest::setListenerCalls({deliverEvent, releaseListener});
}

} // namespace

namespace cc {
namespace extra {

LuaHandlerBridge defaultLuaHandlerBridge() { return {defaultRef, defaultCall, defaultRelease}; }

void setLuaHandlerBridge(LuaHandlerBridge bridge) { s_bridge = std::move(bridge); }

} // namespace extra
} // namespace cc

void register_extra_usertypes(lua_State* L) {
    tolua_usertype(L, "cc.Ref");
    tolua_usertype(L, "Network");
    tolua_usertype(L, "Crypto");
    tolua_usertype(L, kRequestType);
}

namespace {

struct Row {
    const char* name;
    lua_CFunction function;
};
struct Constant {
    const char* name;
    int value;
};

// @class cc.Crypto Ciphers, encodings and hashes of byte strings (call them with a colon: cc.Crypto:MD5(text)).
// @lua static cc.Crypto:getAES256KeyLength() -> number
// @does 0: this host has no AES-256.
// @lua static cc.Crypto:encryptAES256(data: string, key: string) -> nil
// @does nil: this host has no AES-256.
// @lua static cc.Crypto:decryptAES256(data: string, key: string) -> nil
// @does nil: this host has no AES-256.
// @lua static cc.Crypto:encryptXXTEA(data: string, dataLength: number, key: string, keyLength: number) -> string
// @does The first dataLength bytes enciphered with XXTEA under the first keyLength bytes of the key.
// @lua static cc.Crypto:decryptXXTEA(data: string, dataLength: number, key: string, keyLength: number) -> string
// @does Deciphers what encryptXXTEA made.
// @lua static cc.Crypto:encodeBase64(data: string, length: number) -> string
// @does The first length bytes in Base64.
// @lua static cc.Crypto:decodeBase64(text: string) -> string
// @does The bytes of a Base64 text.
// @lua static cc.Crypto:MD5(data: string[, raw: bool]) -> string
// @does The MD5 digest of every byte: 32 hexadecimal digits, or the 16 raw bytes with raw.
// @lua static cc.Crypto:MD5File(path: string) -> string or nil, message
// @does The MD5 digest of a regular file in hexadecimal; nil and "cannot open file '<path>'" when it cannot be read.
const Row kCryptoRows[] = {
    {"getAES256KeyLength", tolua_Crypto_getAES256KeyLength},
    {"encryptAES256", tolua_Crypto_encryptAES256},
    {"decryptAES256", tolua_Crypto_decryptAES256},
    {"encryptXXTEA", tolua_Crypto_encryptXXTEA},
    {"decryptXXTEA", tolua_Crypto_decryptXXTEA},
    {"encodeBase64", tolua_Crypto_encodeBase64},
    {"decodeBase64", tolua_Crypto_decodeBase64},
    {"MD5", tolua_Crypto_MD5},
    {"MD5File", tolua_Crypto_MD5File},
    {nullptr, nullptr},
};

const Constant kRequestConstants[] = {
    {"kCCHTTPRequestMethodGET", HTTPRequest::kMethodGET},
    {"kCCHTTPRequestMethodPOST", HTTPRequest::kMethodPOST},
    {"kCCHTTPRequestAcceptEncodingIdentity", HTTPRequest::kAcceptEncodingIdentity},
    {"kCCHTTPRequestAcceptEncodingGzip", HTTPRequest::kAcceptEncodingGzip},
    {"kCCHTTPRequestAcceptEncodingDeflate", HTTPRequest::kAcceptEncodingDeflate},
    {"kCCHTTPRequestStateIdle", HTTPRequest::kStateIdle},
    {"kCCHTTPRequestStateCleared", HTTPRequest::kStateCleared},
    {"kCCHTTPRequestStateInProgress", HTTPRequest::kStateInProgress},
    {"kCCHTTPRequestStateCompleted", HTTPRequest::kStateCompleted},
    {"kCCHTTPRequestStateCancelled", HTTPRequest::kStateCancelled},
    {"kCCHTTPRequestStateFailed", HTTPRequest::kStateFailed},
    {nullptr, 0},
};

// @class cc.HTTPRequest HTTP and HTTPS transfers on worker threads; events reach a Lua function at a frame.
// @lua static cc.HTTPRequest:createWithUrl(listener: function, url: string[, method: int]) -> HTTPRequest
// @does A request (GET 0 or POST 1: cc.kCCHTTPRequestMethodGET, ...) that calls listener with its
//    events; start() sends it. The Lua value keeps it alive.
// @calls listener(event) on the main thread at a frame: event = {name = "progress", total, dltotal,
//    request} while data arrives, then one of "completed", "failed" or "cancelled" with request;
//    read the answer from event.request. The listener is let go after the final event. Its
//    return value is ignored.
// @lua cc.HTTPRequest:setRequestUrl(url: string) -> nothing
// @does The URL (HTTP or HTTPS only).
// @lua cc.HTTPRequest:getRequestUrl() -> string
// @does The URL.
// @lua cc.HTTPRequest:addRequestHeader(header: string) -> nothing
// @does Adds a "Name: value" header.
// @lua cc.HTTPRequest:addPOSTValue(key: string[, value: string]) -> nothing
// @does Adds a form value to a POST.
// @lua cc.HTTPRequest:setPOSTData(data: string) -> nothing
// @does The POST body, as bytes.
// @lua cc.HTTPRequest:addFormFile(name: string, path: string[, contentType: string]) -> nothing
// @does Adds a file part to a multipart POST (application/octet-stream by default).
// @lua cc.HTTPRequest:addFormContents(name: string, value: string) -> nothing
// @does Adds a text part to a multipart POST.
// @lua cc.HTTPRequest:setCookieString([cookies: string]) -> nothing
// @does The cookies to send.
// @lua cc.HTTPRequest:getCookieString() -> string
// @does The cookies the server set.
// @lua cc.HTTPRequest:setAcceptEncoding(encoding: int) -> nothing
// @does 0 identity, 1 gzip, 2 deflate (cc.kCCHTTPRequestAcceptEncoding...).
// @lua cc.HTTPRequest:setTimeout(seconds: int) -> nothing
// @does How long the transfer may take.
// @lua cc.HTTPRequest:start() -> bool
// @does Starts the transfer on a worker thread; false when it cannot start.
// @lua cc.HTTPRequest:cancel() -> nothing
// @does Cancels the transfer; the listener hears "cancelled".
// @lua cc.HTTPRequest:getState() -> number
// @does 0 idle, 1 cleared, 2 in progress, 3 completed, 4 cancelled, 5 failed (cc.kCCHTTPRequestState...).
// @lua cc.HTTPRequest:getResponseStatusCode() -> number
// @does The HTTP status of the answer (0 before it, or for a broken transfer).
// @lua cc.HTTPRequest:getResponseHeadersString() -> string
// @does The answer's headers.
// @lua cc.HTTPRequest:getResponseString() -> string
// @does The answer's body as text (up to a zero byte).
// @lua cc.HTTPRequest:getResponseData() -> string
// @does The answer's body, every byte.
// @lua cc.HTTPRequest:getResponseDataLength() -> number
// @does The body's length in bytes.
// @lua cc.HTTPRequest:saveResponseData(path: string) -> number
// @does Writes the body to a file: its length, or -1 when the file cannot be written.
// @lua cc.HTTPRequest:getErrorCode() -> number
// @does The transfer's error code (0 when none).
// @lua cc.HTTPRequest:getErrorMessage() -> string
// @does The transfer's error text.
const Row kRequestRows[] = {
    {"createWithUrl", tolua_HTTPRequest_createWithUrl},
    {"setRequestUrl", tolua_HTTPRequest_setRequestUrl},
    {"getRequestUrl", tolua_HTTPRequest_getRequestUrl},
    {"addRequestHeader", tolua_HTTPRequest_addRequestHeader},
    {"addPOSTValue", tolua_HTTPRequest_addPOSTValue},
    {"setPOSTData", tolua_HTTPRequest_setPOSTData},
    {"addFormFile", tolua_HTTPRequest_addFormFile},
    {"addFormContents", tolua_HTTPRequest_addFormContents},
    {"setCookieString", tolua_HTTPRequest_setCookieString},
    {"getCookieString", tolua_HTTPRequest_getCookieString},
    {"setAcceptEncoding", tolua_HTTPRequest_setAcceptEncoding},
    {"setTimeout", tolua_HTTPRequest_setTimeout},
    {"start", tolua_HTTPRequest_start},
    {"cancel", tolua_HTTPRequest_cancel},
    {"getState", tolua_HTTPRequest_getState},
    {"getResponseStatusCode", tolua_HTTPRequest_getResponseStatusCode},
    {"getResponseHeadersString", tolua_HTTPRequest_getResponseHeadersString},
    {"getResponseString", tolua_HTTPRequest_getResponseString},
    {"getResponseData", tolua_HTTPRequest_getResponseData},
    {"getResponseDataLength", tolua_HTTPRequest_getResponseDataLength},
    {"saveResponseData", tolua_HTTPRequest_saveResponseData},
    {"getErrorCode", tolua_HTTPRequest_getErrorCode},
    {"getErrorMessage", tolua_HTTPRequest_getErrorMessage},
    {nullptr, nullptr},
};

const Constant kNetworkConstants[] = {
    {"kCCNetworkStatusNotReachable", 0},
    {"kCCNetworkStatusReachableViaWiFi", 1},
    {"kCCNetworkStatusReachableViaWWAN", 2},
    {nullptr, 0},
};

// @class cc.Network The network's state (fixed answers here) and a shortcut that makes and starts HTTP requests.
// @lua static cc.Network:isLocalWiFiAvailable() -> bool
// @does Always true on this host (it does not probe the network).
// @lua static cc.Network:isInternetConnectionAvailable() -> bool
// @does Always true on this host.
// @lua static cc.Network:isHostNameReachable(host: string) -> bool
// @does Always true on this host (no name is looked up).
// @lua static cc.Network:getInternetConnectionStatus() -> number
// @does Always 2, reachable through a wide-area network (0 none, 1 WiFi: cc.kCCNetworkStatus...).
// @lua static cc.Network:createHTTPRequest(listener: function, url: string[, method: int]) -> HTTPRequest
// @does As cc.HTTPRequest:createWithUrl, and started at once.
// @calls listener(event) as for cc.HTTPRequest:createWithUrl.
const Row kNetworkRows[] = {
    {"isLocalWiFiAvailable", tolua_Network_isLocalWiFiAvailable},
    {"isInternetConnectionAvailable", tolua_Network_isInternetConnectionAvailable},
    {"isHostNameReachable", tolua_Network_isHostNameReachable},
    {"getInternetConnectionStatus", tolua_Network_getInternetConnectionStatus},
    {"createHTTPRequest", tolua_Network_createHTTPRequest},
    {nullptr, nullptr},
};

void registerClass(lua_State* L, const char* name, const char* base, lua_CFunction collector, const Row* rows) {
    tolua_cclass(L, name, name, base, collector);
    tolua_beginmodule(L, name);
    for (const Row* row = rows; row->name; ++row) tolua_function(L, row->name, row->function);
    tolua_endmodule(L);
}

void registerConstants(lua_State* L, const Constant* constants) {
    for (const Constant* c = constants; c->name; ++c) tolua_constant(L, c->name, c->value);
}

} // namespace

int register_extra_bindings(lua_State* L) {
    tolua_open(L);
    register_extra_usertypes(L);
    // Opens the globals table itself, so it works whether or not the caller pushed _G.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    registerClass(L, "Crypto", "", nullptr, kCryptoRows);
    registerConstants(L, kRequestConstants);
    registerClass(L, kRequestType, "cc.Ref", collectRequest, kRequestRows);
    registerConstants(L, kNetworkConstants);
    registerClass(L, "Network", "", nullptr, kNetworkRows);
    tolua_endmodule(L); // cc
    tolua_endmodule(L); // globals
    return 1;
}

int register_extra_module(lua_State* L) {
    int result = register_extra_bindings(L);
    // Owned-request markers: weak keys, so a collected userdata leaves no entry.
    lua_pushstring(L, kOwnedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!present) {
        lua_pushstring(L, kOwnedKey);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        // A sentinel whose collection at lua_close stops events to this state.
        lua_pushliteral(L, "extra.state_sentinel");
        lua_newuserdata(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, forgetEventState);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    s_eventState = L;
    installListenerCalls();
    return result;
}
