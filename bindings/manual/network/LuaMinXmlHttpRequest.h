// A small XMLHttpRequest for scripts: each send is one HTTPRequest transfer (libcurl on
// a worker thread); the answer is read and the Lua handler called on the main thread.
#pragma once
#include "engine/base/Ref.h"
#include "engine/network/HTTPRequest.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class LuaMinXmlHttpRequest : public cc::Ref, private cc::extra::HTTPRequestObserver {
public:
    enum ResponseType { kString = 0, kArrayBuffer = 1, kJson = 4 };
    // Request types by method text.
    enum RequestType { kGet = 0, kPost = 1, kPut = 2, kDelete = 3, kOther = 4 };

    LuaMinXmlHttpRequest();
    ~LuaMinXmlHttpRequest() override;

    void open(const std::string& method, const std::string& url);
    // `body` (may be null) is attached for POST and PUT only.
    void send(const char* body, size_t length);
    // Cancels the transfers under way; their handler calls never come.
    void abort();
    // False for a name or value that holds a line break or zero byte, or an empty name.
    bool setRequestHeader(const std::string& name, const std::string& value);
    std::string getAllResponseHeaders() const;
    const std::string* getResponseHeader(const std::string& name) const;

    int readyState() const { return _readyState; }
    int status() const { return _status; }
    const std::string& statusText() const { return _statusText; }
    const std::string& responseData() const { return _responseData; }
    bool errorFlag() const { return _errorFlag; }
    int requestType() const { return _requestType; }
    const std::string& method() const { return _method; }

    int responseType = kString;
    uint32_t timeout = 0;
    bool withCredentials = true;

    // Transfers without a timeout of their own end after this long.
    static constexpr long kDefaultTimeoutMs = 60000;

private:
    void onRequestCompleted(cc::extra::HTTPRequest* request) override { handleResponse(request, true); }
    void onRequestFailed(cc::extra::HTTPRequest* request) override { handleResponse(request, false); }
    void handleResponse(cc::extra::HTTPRequest* request, bool succeeded);
    void parseHeaderLine(const std::string& line);
    void callHandler();

    std::string _method;
    std::string _url;
    std::string _responseData;
    int _readyState = 0;
    int _status = 0;
    std::string _statusText;
    int _requestType = kGet;
    std::string _body;
    std::map<std::string, std::string> _responseHeaders;
    std::map<std::string, std::string> _requestHeaders;
    bool _errorFlag = false;
    bool _aborted = false;
    std::vector<cc::extra::HTTPRequest*> _inFlight; // retained
};

struct lua_State;
int register_network_XMLHttpRequest(lua_State* L);
