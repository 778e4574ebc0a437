// The network module's HTTP transfer: one libcurl easy handle.
#include "engine/network/NetworkModule.h"
#include "net/module/ModuleLog.h"
#include <curl/curl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace cc {
namespace network {

namespace {

constexpr long kMaxRedirects = 10;

// The largest file a form sends, as for every other whole file the host reads; the
// transfer streams it, so the cap is about what a request may send, not what it holds.
constexpr curl_off_t kMaxFormFileBytes = 256ll * 1024 * 1024;
// Form files held open at once by all transfers built and not yet done: each costs a
// descriptor from the time it is added until its transfer ends.
constexpr int kMaxOpenFormFiles = 256;
std::atomic<int> openFormFiles{0};

// A file a form sends. Opened and checked when it is added, and read only through that
// descriptor: whatever takes its path's place afterwards (a FIFO, a device) is never opened.
struct FormFile {
    std::string path;
    int fd = -1;
    const char* refusal = nullptr; // why it cannot be sent, or null
    curl_off_t size = 0;           // what the part declares, from fstat when the transfer runs
    curl_off_t offset = 0;
    const char* readFailure = nullptr; // why the transfer stopped reading it, or null

    ~FormFile() {
        if (fd < 0) return;
        ::close(fd);
        openFormFiles.fetch_sub(1);
    }
};

// Opens the file without waiting (a FIFO without a writer does not hold us) and keeps it only
// when it is a regular file; a descriptor is taken from the process-wide allowance.
void openFormFile(FormFile& file) {
    if (openFormFiles.fetch_add(1) >= kMaxOpenFormFiles) {
        openFormFiles.fetch_sub(1);
        file.refusal = "too many form files are open at once";
        return;
    }
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        file.refusal = "it cannot be opened";
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file.refusal = "it is not a regular file";
    } else {
        file.fd = fd;
        return;
    }
    if (fd >= 0) ::close(fd);
    openFormFiles.fetch_sub(1);
}

size_t readFormFile(char* buffer, size_t size, size_t count, void* arg) {
    FormFile& file = *static_cast<FormFile*>(arg);
    const curl_off_t left = file.size - file.offset;
    const size_t want = static_cast<size_t>(std::min<curl_off_t>(left, static_cast<curl_off_t>(size * count)));
    if (want == 0) return 0;
    ssize_t n;
    do {
        n = ::pread(file.fd, buffer, want, static_cast<off_t>(file.offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // Fewer bytes than the part declared: sending them would leave the peer waiting for the
        // rest or, worse, take a short file for the whole one.
        file.readFailure = n == 0 ? "it ended before all its bytes were sent" : "it could not be read";
        return CURL_READFUNC_ABORT;
    }
    file.offset += n;
    return static_cast<size_t>(n);
}

int seekFormFile(void* arg, curl_off_t offset, int origin) {
    FormFile& file = *static_cast<FormFile*>(arg);
    if (origin != SEEK_SET || offset < 0 || offset > file.size) return CURL_SEEKFUNC_CANTSEEK;
    file.offset = offset;
    return CURL_SEEKFUNC_OK;
}

// The name the part gives for the file: the path's last component.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
        auto file = std::make_unique<FormFile>();
        file->path = path;
        openFormFile(*file);
        // The bytes come from our descriptor when the transfer runs (perform); the library is
        // never handed the path.
        curl_mime_filename(part, baseName(path).c_str());
        curl_mime_type(part, contentType.c_str());
        _formFiles.push_back({part, std::move(file)});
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

        // An unreadable file would go as an empty part called a success, a FIFO without a
        // writer would hold the transfer for good and a device such as /dev/zero would be sent
        // for ever: only a regular file that opened when it was added is sent, at its size now.
        CURLcode code = CURLE_OK;
        for (FormPart& form : _formFiles) {
            FormFile& file = *form.file;
            std::string why = file.refusal ? file.refusal : "";
            struct stat st {};
            if (why.empty() && ::fstat(file.fd, &st) != 0) why = "it cannot be read";
            if (why.empty() && st.st_size > kMaxFormFileBytes)
                why = "it is larger than such a file may be (" + std::to_string(static_cast<long long>(st.st_size)) +
                      " bytes, at most " + std::to_string(static_cast<long long>(kMaxFormFileBytes)) + ")";
            if (!why.empty()) {
                moduleLog("HTTPRequest: cannot read the form file '%s': %s", file.path.c_str(), why.c_str());
                code = CURLE_READ_ERROR;
                break;
            }
            file.size = st.st_size;
            file.offset = 0;
            curl_mime_data_cb(form.part, file.size, &readFormFile, &seekFormFile, nullptr, &file);
        }
        if (code == CURLE_OK) code = curl_easy_perform(_curl);
        for (const FormPart& form : _formFiles) {
            if (!form.file->readFailure) continue;
            moduleLog("HTTPRequest: cannot read the form file '%s': %s", form.file->path.c_str(),
                      form.file->readFailure);
            code = CURLE_READ_ERROR;
            break;
        }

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

    struct FormPart {
        curl_mimepart* part;
        std::unique_ptr<FormFile> file; // closed after the form that reads it is freed
    };

    CURL* _curl;
    curl_mime* _form = nullptr;
    std::vector<FormPart> _formFiles;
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
