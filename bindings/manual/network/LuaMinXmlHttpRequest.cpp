// LuaMinXmlHttpRequest and the rows of "cc.XMLHttpRequest".
#include "bindings/manual/network/LuaMinXmlHttpRequest.h"
#include "bindings/manual/network/NetworkHandlerCalls.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include <lua.hpp>
#include <tolua++.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using cc::extra::HTTPRequest;

namespace {

const char kType[] = "cc.XMLHttpRequest";

bool isBodyMethod(const std::string& m) { return m == "post" || m == "POST" || m == "put" || m == "PUT"; }

bool hasLineBreakOrZero(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

} // namespace

LuaMinXmlHttpRequest::LuaMinXmlHttpRequest() = default;

LuaMinXmlHttpRequest::~LuaMinXmlHttpRequest() {
    // Every send holds a reference until its answer: nothing is in flight here.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaMinXmlHttpRequest::open(const std::string& method, const std::string& url) {
    _method = method;
    _url = url;
    _readyState = 1;
    if (url.size() > 5 && url.compare(url.size() - 5, 5, ".json") == 0) responseType = kJson;
    _requestType = (method == "post" || method == "POST")       ? kPost
                   : (method == "get" || method == "GET")       ? kGet
                   : (method == "put" || method == "PUT")       ? kPut
                   : (method == "delete" || method == "DELETE") ? kDelete
                                                                : kOther;
    // Headers and body belong to one request: an Authorization header set for one
    // host must not follow the object to the next.
    _requestHeaders.clear();
    _body.clear();
    _status = 0;
    _aborted = false;
}

void LuaMinXmlHttpRequest::send(const char* body, size_t length) {
    _responseHeaders.clear();
    _errorFlag = false;
    if (body && length > 0 && isBodyMethod(_method)) _body.assign(body, length);

    bool post = _requestType == kPost || _requestType == kPut;
    HTTPRequest* request =
        HTTPRequest::createWithUrlForDelegate(this, _url, post ? HTTPRequest::kMethodPOST : HTTPRequest::kMethodGET);
    if (post && !_body.empty()) request->setPOSTData(_body.data(), _body.size());
    if (_requestType == kPut) request->setMethodName("PUT");
    if (_requestType == kDelete) request->setMethodName("DELETE");
    for (const auto& header : _requestHeaders) request->addRequestHeader(header.first + ": " + header.second);
    request->setTimeoutMs(timeout > 0 ? static_cast<long>(timeout) : kDefaultTimeoutMs);
    // A method of no known type ("Post", "PATCH") is never sent, neither as it is nor as
    // another method: the transfer fails at start, reported like any failed transfer.
    if (_requestType == kOther) request->setRequestUrl("");

    request->retain();
    _inFlight.push_back(request);
    retain(); // given back when this transfer's answer has been handled
    request->start();
}

void LuaMinXmlHttpRequest::abort() {
    _readyState = 0;
    _aborted = true;
    std::vector<HTTPRequest*> inFlight;
    inFlight.swap(_inFlight);
    for (HTTPRequest* request : inFlight) {
        request->cancel();
        request->release();
        release(); // the reference its send took (Lua holds another while a row runs)
    }
}

bool LuaMinXmlHttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    if (name.empty() || name.find(':') != std::string::npos || hasLineBreakOrZero(name) || hasLineBreakOrZero(value))
        return false;
    auto it = _requestHeaders.find(name);
    if (it != _requestHeaders.end())
        it->second += "," + value;
    else
        _requestHeaders[name] = value;
    return true;
}

std::string LuaMinXmlHttpRequest::getAllResponseHeaders() const {
    std::string all;
    for (const auto& header : _responseHeaders) all += header.first + ": " + header.second + "\n";
    return all;
}

const std::string* LuaMinXmlHttpRequest::getResponseHeader(const std::string& name) const {
    auto it = _responseHeaders.find(name);
    return it == _responseHeaders.end() ? nullptr : &it->second;
}

void LuaMinXmlHttpRequest::parseHeaderLine(const std::string& line) {
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        _responseHeaders[line.substr(0, colon)] = line.substr(colon + 1);
        return;
    }
    // A status line: the word after the "HTTP" word, one blank, and the rest.
    size_t pos = 0;
    auto nextWord = [&line, &pos](size_t& start) {
        start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) return std::string();
        size_t end = line.find(' ', start);
        pos = end == std::string::npos ? line.size() : end;
        return line.substr(start, pos - start);
    };
    size_t start = 0;
    for (std::string word = nextWord(start); !word.empty(); word = nextWord(start)) {
        if (word.find("HTTP") == std::string::npos) continue;
        std::string code = nextWord(start);
        if (code.empty()) return;
        _statusText = code;
        if (pos < line.size()) _statusText += " " + line.substr(pos + 1);
        return;
    }
}

void LuaMinXmlHttpRequest::handleResponse(HTTPRequest* request, bool succeeded) {
    auto it = std::find(_inFlight.begin(), _inFlight.end(), request);
    if (it == _inFlight.end()) return; // aborted: its reference is already given back
    _inFlight.erase(it);
    if (_aborted) {
        request->release();
        release();
        return;
    }
    int code = request->getResponseStatusCode();
    if (!succeeded) {
        // A transfer that broke off is a failure whatever code came before the break.
        _errorFlag = true;
        _status = 0;
        _statusText.clear();
    } else {
        std::string text = request->getResponseHeadersString();
        size_t begin = 0;
        while (begin < text.size()) {
            size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            parseHeaderLine(text.substr(begin, end - begin));
            begin = end + 1;
        }
        if (code == 200) {
            _readyState = 4;
            _responseData.assign(request->getResponseBytes(), request->getResponseDataLength());
        }
        // Any other code is reported too, so a script tells a 404 from a broken connection.
        _status = code;
    }
    request->release();
    callHandler();
    release(); // may be the last reference
}

void LuaMinXmlHttpRequest::callHandler() {
    int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(this, ScriptHandlerKind::XhrReadyStateHandler);
    if (handler != 0) network_bindings::callNamedHandler(handler);
}

// ---- rows ----

namespace {

int countError(lua_State* L, const char* row, int argc, int expected) {
    return lua_raise_error(L, "'%s' function of XMLHttpRequest wrong number of arguments: %d, was expecting %d\n", row,
                           argc, expected);
}

LuaMinXmlHttpRequest* self(lua_State* L, const char* row) {
    tolua_Error err;
    auto* xhr = tolua_isusertype(L, 1, kType, 0, &err)
                    ? static_cast<LuaMinXmlHttpRequest*>(tolua_tousertype(L, 1, nullptr))
                    : nullptr;
    if (!xhr) lua_raise_error(L, "invalid 'self' in function '%s'", row);
    return xhr;
}

// Text of a string or number argument; other values give the empty text.
std::string text(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return std::string();
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
}

int argc(lua_State* L) { return lua_gettop(L) - 1; }

// @lua static cc.XMLHttpRequest:new() -> cc.XMLHttpRequest
// @does A request object (the Lua value owns it); fields responseType, withCredentials and
//    timeout (milliseconds) are set by the script, readyState, status, statusText, responseText
//    and response read.
int xhr_new(lua_State* L) {
    if (argc(L) != 0) return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "XMLHttpRequest", argc(L), 0);
    auto* xhr = new LuaMinXmlHttpRequest();
    tolua_pushusertype(L, xhr, kType);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

int xhr_collect(lua_State* L) {
    if (auto* xhr = static_cast<LuaMinXmlHttpRequest*>(tolua_tousertype(L, 1, nullptr))) xhr->release();
    return 0;
}

// @lua cc.XMLHttpRequest:open(method: string, url: string[, async: bool]) -> nothing
// @does Sets the method (GET, POST, PUT or DELETE, all in upper or all in lower case) and the URL
//    (HTTP or HTTPS) of the next send; every request runs asynchronously. A send after any other
//    method ("Post", "PATCH") fails as a broken transfer does (status 0).
int xhr_open(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "open");
    if (argc(L) < 2) return countError(L, "open", argc(L), 2);
    // Every request runs asynchronously; the third argument is read and not used.
    xhr->open(text(L, 2), text(L, 3));
    return 0;
}

// @lua cc.XMLHttpRequest:send([body: string]) -> nothing
// @does Sends the request on a worker thread; the function given to registerScriptHandler hears the answer.
int xhr_send(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "send");
    size_t length = 0;
    const char* body = nullptr;
    if (argc(L) == 1 && (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)) body = lua_tolstring(L, 2, &length);
    xhr->send(body, length);
    return 0;
}

// @lua cc.XMLHttpRequest:abort() -> nothing
// @does Cancels the request under way; its answer is never handled.
int xhr_abort(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "abort");
    if (argc(L) == 0) xhr->abort();
    return 0;
}

// @lua cc.XMLHttpRequest:setRequestHeader(name: string, value: string) -> nothing
// @does Adds a header to the next send (an error for an empty name, a ':' in it, or a line break or zero byte).
int xhr_setRequestHeader(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "setRequestHeader");
    if (argc(L) != 2) return countError(L, "setRequestHeader", argc(L), 2);
    if (!xhr->setRequestHeader(text(L, 2), text(L, 3)))
        return lua_raise_error(L, "'setRequestHeader' function of XMLHttpRequest refuses an empty header name, a ':' in "
                                  "the name, or a line break or zero byte in the name or value");
    return 0;
}

// @lua cc.XMLHttpRequest:getAllResponseHeaders() -> string
// @does The answer's headers, one "name: value" a line.
int xhr_getAllResponseHeaders(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "getAllResponseHeaders");
    if (argc(L) != 0) return countError(L, "getAllResponseHeaders", argc(L), 0);
    std::string all = xhr->getAllResponseHeaders();
    lua_pushlstring(L, all.data(), all.size());
    return 1;
}

// @lua cc.XMLHttpRequest:getResponseHeader(name: string) -> string
// @does One header of the answer (an error when it has none).
int xhr_getResponseHeader(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "getResponseHeader");
    const std::string* value = argc(L) == 1 ? xhr->getResponseHeader(text(L, 2)) : nullptr;
    if (!value) return countError(L, "getResponseHeader", argc(L), 1);
    lua_pushlstring(L, value->data(), value->size());
    return 1;
}

// @lua cc.XMLHttpRequest:registerScriptHandler(handler: function) -> nothing
// @does Calls a function when the answer has been handled (any status, or a failure).
// @calls handler("") once per send, on the main thread: read status (0 for a broken transfer),
//    statusText, readyState (4 with a 200 answer) and response from the request object. Its
//    return value is ignored.
int xhr_registerScriptHandler(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "registerScriptHandler");
    if (argc(L) != 1) return countError(L, "registerScriptHandler", argc(L), 1);
    int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(xhr, handler, ScriptHandlerKind::XhrReadyStateHandler);
    return 0;
}

// @lua cc.XMLHttpRequest:unregisterScriptHandler() -> nothing
// @does Lets go of the answer function.
int xhr_unregisterScriptHandler(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "unregisterScriptHandler");
    if (argc(L) != 0) return countError(L, "unregisterScriptHandler", argc(L), 0);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(xhr, ScriptHandlerKind::XhrReadyStateHandler);
    return 0;
}

// Lua numbers to int: truncation toward zero, INT_MIN outside the 32-bit range.
int toInt(lua_State* L, int index) {
    double v = tolua_tonumber(L, index, 0);
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(std::trunc(v));
}

int setterCountError(lua_State* L, const char* row) {
    return lua_raise_error(L, "'%s' function of XMLHttpRequest wrong number of arguments: %d, was expecting %d\n", row,
                           argc(L), 1);
}

int get_responseType(lua_State* L) {
    lua_pushnumber(L, self(L, "responseType")->responseType);
    return 1;
}
int set_responseType(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "setResponseType");
    if (argc(L) != 1) return setterCountError(L, "setResponseType");
    xhr->responseType = toInt(L, 2);
    return 0;
}
int get_withCredentials(lua_State* L) {
    lua_pushboolean(L, self(L, "withCredentials")->withCredentials);
    return 1;
}
int set_withCredentials(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "setWithCredentials");
    if (argc(L) != 1) return setterCountError(L, "setWithCredentials");
    xhr->withCredentials = tolua_toboolean(L, 2, 0) != 0;
    return 0;
}
int get_timeout(lua_State* L) {
    lua_pushnumber(L, self(L, "timeout")->timeout);
    return 1;
}
int set_timeout(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "setTimeout");
    if (argc(L) != 1) return setterCountError(L, "setTimeout");
    // The low 32 bits of the truncated number.
    double low = std::fmod(std::trunc(tolua_tonumber(L, 2, 0)), 4294967296.0);
    if (low < 0) low += 4294967296.0;
    xhr->timeout = std::isfinite(low) ? static_cast<uint32_t>(low) : 0;
    return 0;
}
int get_readyState(lua_State* L) {
    lua_pushnumber(L, self(L, "readyState")->readyState());
    return 1;
}
int get_status(lua_State* L) {
    lua_pushnumber(L, self(L, "status")->status());
    return 1;
}
int get_statusText(lua_State* L) {
    lua_pushstring(L, self(L, "statusText")->statusText().c_str());
    return 1;
}
int get_responseText(lua_State* L) {
    const std::string& data = self(L, "responseText")->responseData();
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}
int get_response(lua_State* L) {
    LuaMinXmlHttpRequest* xhr = self(L, "response");
    const std::string& data = xhr->responseData();
    bool done = xhr->readyState() == 4 && !xhr->errorFlag();
    switch (xhr->responseType) {
    case LuaMinXmlHttpRequest::kJson:
        if (!done) return 0;
        lua_pushlstring(L, data.data(), data.size());
        return 1;
    case LuaMinXmlHttpRequest::kArrayBuffer:
        if (!done) return 0;
        network_bindings::pushByteArray(L, data.data(), data.size());
        return 1;
    default:
        lua_pushlstring(L, data.data(), data.size());
        return 1;
    }
}

} // namespace

// @class cc.XMLHttpRequest An HTTP request with the browser object's shape: open, send, and a function for the answer.
int register_network_XMLHttpRequest(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, kType);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "XMLHttpRequest", kType, "cc.Ref", xhr_collect);
    tolua_beginmodule(L, "XMLHttpRequest");
    tolua_variable(L, "responseType", get_responseType, set_responseType);
    tolua_variable(L, "withCredentials", get_withCredentials, set_withCredentials);
    tolua_variable(L, "timeout", get_timeout, set_timeout);
    tolua_variable(L, "readyState", get_readyState, nullptr);
    tolua_variable(L, "status", get_status, nullptr);
    tolua_variable(L, "statusText", get_statusText, nullptr);
    tolua_variable(L, "responseText", get_responseText, nullptr);
    tolua_variable(L, "response", get_response, nullptr);
    tolua_function(L, "new", xhr_new);
    tolua_function(L, "open", xhr_open);
    tolua_function(L, "send", xhr_send);
    tolua_function(L, "abort", xhr_abort);
    tolua_function(L, "setRequestHeader", xhr_setRequestHeader);
    tolua_function(L, "getAllResponseHeaders", xhr_getAllResponseHeaders);
    tolua_function(L, "getResponseHeader", xhr_getResponseHeader);
    tolua_function(L, "registerScriptHandler", xhr_registerScriptHandler);
    tolua_function(L, "unregisterScriptHandler", xhr_unregisterScriptHandler);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
