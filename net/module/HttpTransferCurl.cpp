// The network module's HTTP transfer: one libcurl easy handle.
#include "engine/network/NetworkModule.h"
#include "net/module/ModuleLog.h"
#include <curl/curl.h>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace cc {
namespace network {

namespace {

constexpr long kMaxRedirects = 10;

// Why the file cannot be sent as a form part, or null: it is opened without waiting (a FIFO
// without a writer does not hold the transfer) and must be a regular file.
const char* regularFileRefusal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "it cannot be opened";
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? nullptr : "it is not a regular file";
}

class CurlTransfer final : public HttpTransfer {
public:
    explicit CurlTransfer(CURL* curl) : _curl(curl) {
        curl_easy_setopt(_curl, CURLOPT_USERAGENT, "libcurl");
        curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(_curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 1L);
        // A redirect loop would otherwise run until the timeout, thousands of requests.
        curl_easy_setopt(_curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        // A server's redirect must not lead the transfer to local files or other schemes.
        curl_easy_setopt(_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    ~CurlTransfer() override {
        if (_form) curl_mime_free(_form);
        curl_easy_cleanup(_curl);
    }

    void setNumber(Number option, long value) override {
        switch (option) {
        case kPost: curl_easy_setopt(_curl, CURLOPT_POST, value); break;
        case kNoBody: curl_easy_setopt(_curl, CURLOPT_NOBODY, value); break;
        case kConnectTimeoutSeconds: curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, value); break;
        case kTimeoutSeconds: curl_easy_setopt(_curl, CURLOPT_TIMEOUT, value); break;
        case kConnectTimeoutMs: curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT_MS, value); break;
        case kTimeoutMs: curl_easy_setopt(_curl, CURLOPT_TIMEOUT_MS, value); break;
        }
    }

    void setText(Text option, const std::string& value) override {
        switch (option) {
        case kUrl: curl_easy_setopt(_curl, CURLOPT_URL, value.c_str()); break;
        case kCopyPostFields: curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, value.c_str()); break;
        case kCookie: curl_easy_setopt(_curl, CURLOPT_COOKIE, value.c_str()); break;
        case kAcceptEncoding: curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, value.c_str()); break;
        case kCustomMethod: curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, value.c_str()); break;
        }
    }

    void setPostData(const char* data, size_t length) override {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    }

    void addFormFile(const std::string& name, const std::string& path, const std::string& contentType) override {
        curl_mimepart* part = addPart();
        if (!part) return;
        curl_mime_name(part, name.c_str());
        // The library opens the file itself when the transfer runs; perform checks it first.
        curl_mime_filedata(part, path.c_str());
        _formFiles.push_back(path);
        curl_mime_type(part, contentType.c_str());
    }

    void addFormContents(const std::string& name, const std::string& value) override {
        curl_mimepart* part = addPart();
        if (!part) return;
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }

    Result perform(const std::map<std::string, std::string>& fields, const std::vector<std::string>& headerLines,
                   Sink& sink) override {
        if (!fields.empty()) {
            std::string body;
            for (const auto& field : fields) {
                char* key = curl_easy_escape(_curl, field.first.data(), static_cast<int>(field.first.size()));
                char* value = curl_easy_escape(_curl, field.second.data(), static_cast<int>(field.second.size()));
                if (key) body += key;
                body += '=';
                if (value) body += value;
                body += '&';
                curl_free(key);
                curl_free(value);
            }
            curl_easy_setopt(_curl, CURLOPT_POST, 1L);
            curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        curl_slist* headers = nullptr;
        for (const std::string& line : headerLines) {
            if (curl_slist* next = curl_slist_append(headers, line.c_str())) headers = next;
        }
        if (_form) curl_easy_setopt(_curl, CURLOPT_MIMEPOST, _form);
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(_curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
        curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeBody);
        curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, &CurlTransfer::writeHeader);
        curl_easy_setopt(_curl, CURLOPT_HEADERDATA, &sink);
        curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
        curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(_curl, CURLOPT_COOKIEFILE, "");

        // The library would send an unreadable file as an empty part and call that a success,
        // wait for good on a FIFO without a writer and send a device such as /dev/zero for ever:
        // only a regular file that opens is sent.
        CURLcode code = CURLE_OK;
        for (const std::string& path : _formFiles) {
            const char* why = regularFileRefusal(path);
            if (why) {
                moduleLog("HTTPRequest: cannot read the form file '%s': %s", path.c_str(), why);
                code = CURLE_READ_ERROR;
                break;
            }
        }
        if (code == CURLE_OK) code = curl_easy_perform(_curl);

        Result result;
        long status = 0;
        curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
        result.status = static_cast<int>(status);
        curl_slist* cookies = nullptr;
        if (curl_easy_getinfo(_curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK && cookies) {
            for (curl_slist* c = cookies; c; c = c->next) {
                result.cookies += c->data;
                result.cookies += '\n';
            }
            curl_slist_free_all(cookies);
        }
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        result.code = code;
        if (code != CURLE_OK) result.message = curl_easy_strerror(code);
        return result;
    }

private:
    curl_mimepart* addPart() {
        if (!_form) _form = curl_mime_init(_curl);
        return _form ? curl_mime_addpart(_form) : nullptr;
    }

    static size_t writeBody(char* data, size_t size, size_t count, void* sink) {
        return static_cast<Sink*>(sink)->onBody(data, size * count);
    }
    static size_t writeHeader(char* data, size_t size, size_t count, void* sink) {
        static_cast<Sink*>(sink)->onHeader(data, size * count);
        return size * count;
    }
    static int progress(void* sink, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        return static_cast<Sink*>(sink)->onProgress(total, now) ? 0 : 1;
    }

    CURL* _curl;
    curl_mime* _form = nullptr;
    std::vector<std::string> _formFiles;
};

} // namespace

} // namespace network
} // namespace cc

extern "C" __attribute__((visibility("default"))) cc::network::HttpTransfer* host_network_http_transfer(
    cc::network::ModuleLog log) {
    cc::network::setModuleLog(log);
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    return curl ? new cc::network::CurlTransfer(curl) : nullptr;
}
