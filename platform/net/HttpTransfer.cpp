/*
 * Runs one blocking GET per call, into a growing memory block or an open file. Both transfers take
 * a handle from the shared libcurl table, set their own callbacks, add the common limits and end
 * in perform(), which frees the handle and settles the result. The write callbacks enforce the
 * byte cap by taking 0 bytes and raising an overflow flag, which perform() turns into a readable
 * error. The proxy functions work out from the environment what the log should name; they set
 * nothing on the handle.
 */
#include "platform/net/HttpTransfer.h"

#include "platform/log/TraceLog.h"
#include "platform/net/CurlLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestro {

namespace http_transfer {

struct FileTarget {
    std::FILE* file = nullptr;
    std::uint64_t written = 0;
    std::uint64_t cap = 0;
    bool overflow = false;
};

// Gives libcurl a user pointer that is never null, while the box inside it may be.
struct DownloadProgress {
    TransferProgress* box = nullptr;
};

// A return below the length offered makes libcurl stop with CURLE_WRITE_ERROR; a short fwrite does
// this as well as the cap. With cap 100 and 90 written, a chunk of 10 fits, while one of 20 is
// refused whole.
std::size_t writeToFile(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto* target = static_cast<FileTarget*>(user);
    const std::size_t length = size * count;
    if (target->written + length > target->cap) {
        target->overflow = true;
        return 0;
    }
    const std::size_t put = std::fwrite(bytes, 1, length, target->file);
    target->written += put;
    return put;
}

int onDownloadProgress(void* user, curl_off_t total, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* progress = static_cast<DownloadProgress*>(user);
    if (!progress->box)
        return 0;
    // libcurl goes on at 0 and aborts at anything else, so the box's true has to be turned round.
    return progress->box->update(downloadPercent(static_cast<double>(total), static_cast<double>(downloaded))) ? 0 : 1;
}

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find("://");
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    // Taking the character as unsigned matters: tolower is undefined for negative values other
    // than EOF.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::string hostOf(const std::string& url) {
    const auto colon = url.find("://");
    std::string rest = colon == std::string::npos ? url : url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    // An IPv6 host has colons of its own, so it is taken from between the brackets: "[::1]:80"
    // gives "::1".
    if (!rest.empty() && rest[0] == '[')
        return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

// no_proxy as libcurl reads it: "*", or host names and domain suffixes.
bool bypassesProxy(const std::string& host) {
    const char* list = std::getenv("no_proxy");
    if (!list || !*list)
        list = std::getenv("NO_PROXY");
    if (!list || !*list)
        return false;
    std::string rest = list;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string entry = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // An entry of blanks only becomes empty here, since erasing up to npos clears it, and is
        // skipped below.
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        if (entry == "*")
            return true;
        // ".example.org" and "example.org" therefore match alike.
        if (!entry.empty() && entry[0] == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        // A suffix counts only at a label boundary. For the entry "example.org", "a.example.org"
        // matches because a dot stands before the suffix; "badexample.org" has a 'd' there and
        // does not.
        if (host == entry ||
            (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
             host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

// Null when libcurl cannot be loaded or started.
const CurlLibrary* started() {
    const CurlLibrary& curl = CurlLibrary::get();
    return curl.loaded() ? &curl : nullptr;
}

// The options both transfers share beyond the URL, agent and callbacks.
void setLimits(const CurlLibrary& curl, CURL* handle, const TransferLimits& limits) {
    curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // Together with the next option: below 1 byte a second for idleSeconds ends the transfer.
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, limits.idleSeconds);
    if (limits.totalSeconds > 0)
        curl.easySetopt(handle, CURLOPT_TIMEOUT, limits.totalSeconds);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with other
    // threads.
    curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Refuses a reply whose announced size is too large; the write callbacks count what arrives
    // when no size was announced.
    curl.easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
}

// Performs and turns what happened into the caller's result.
// overflow is read after the transfer: the callbacks set it.
TransferResult perform(const CurlLibrary& curl, CURL* handle, const char* errors, const bool& overflow, std::uint64_t cap) {
    TransferResult result;
    CURLcode code = curl.easyPerform(handle);
    // The status must be read before the cleanup frees the handle.
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl.easyCleanup(handle);
    result.code = static_cast<int>(code);
    result.error = errors;
    // A callback that hits the cap shows up as a mere write error, so the flag tells it from a
    // failed write, such as a full disk.
    if (code == CURLE_FILESIZE_EXCEEDED || (overflow && code == CURLE_WRITE_ERROR)) {
        result.error = "reply larger than " + std::to_string(cap) + " bytes";
    } else if (code == CURLE_OK && (result.status < 200 || result.status > 299)) {
        // A complete reply that is no document (an error page, a redirect
        // not followed) fails like a broken one.
        result.code = kTransferHttpStatusCode;
        result.error = "HTTP status " + std::to_string(result.status);
    } else if (code != CURLE_OK && result.error.empty()) {
        // libcurl does not fill the error buffer for every failure; its general text for the code
        // stands in.
        result.error = curl.easyStrerror(code);
    }
    return result;
}

TransferResult notStarted() {
    TransferResult result;
    result.code = CURLE_FAILED_INIT;
    result.error = "cannot start a transfer";
    TraceLog::error("HTTP transfer - cannot start a transfer: " + CurlLibrary::get().error);
    return result;
}

} // namespace http_transfer

using namespace http_transfer;

std::string catalogUserAgent() { return "macOS 0.9766"; }

std::string proxyHostPort(const std::string& proxy) {
    std::string rest = proxy;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest;
}

std::string getSystemProxy(const std::string& url) {
    const std::string scheme = lowerScheme(url);
    // libcurl's order; it never reads HTTP_PROXY.
    std::vector<std::string> names;
    if (scheme == "https")
        names = {"https_proxy", "HTTPS_PROXY"};
    else if (scheme == "http")
        names = {"http_proxy"};
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    // The first variable that is set and not empty decides; when no_proxy covers the host, the
    // answer is empty and later names are not tried.
    for (const std::string& name : names)
        if (const char* value = std::getenv(name.c_str()); value && *value)
            return bypassesProxy(hostOf(url)) ? std::string() : proxyHostPort(value);
    return {};
}

int downloadPercent(double total, double downloaded) {
    // Written as a negation so that a NaN total also gives 0.
    if (!(total > 0.0) || downloaded < 0.0)
        return 0;
    const float percent = static_cast<float>(downloaded * 100.0 / total);
    // The cast cuts the fraction off: 2 of 3 bytes is 66. The cap holds when more arrives than was
    // announced.
    return static_cast<int>(std::min(percent, 100.0f));
}

std::size_t appendToBuffer(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto* buffer = static_cast<ReceiveBuffer*>(user);
    const std::size_t length = size * count;
    // Clearing the pointer after the free lets memoryTransfer free the block again on failure
    // without harm.
    auto drop = [buffer] {
        std::free(buffer->data);
        buffer->data = nullptr;
        buffer->size = 0;
        return std::size_t{0};
    };
    if (buffer->size + length > buffer->cap) {
        buffer->overflow = true;
        return drop();
    }
    // One byte more than the data, for the NUL: 5 bytes held and 3 new ones need 9, with the NUL
    // at index 8. The cap does not count it.
    char* grown = static_cast<char*>(std::realloc(buffer->data, buffer->size + length + 1));
    if (!grown) {
        // The old block is still ours: freed, and the transfer ends.
        buffer->outOfMemory = true;
        return drop();
    }
    buffer->data = grown;
    std::memcpy(buffer->data + buffer->size, bytes, length);
    buffer->size += length;
    buffer->data[buffer->size] = '\0';
    return length;
}

TransferResult memoryTransfer(const std::string& url, const std::string& userAgent, ReceiveBuffer& buffer,
                              const TransferLimits& limits) {
    const CurlLibrary* curl = started();
    CURL* handle = curl ? curl->easyInit() : nullptr;
    if (!handle)
        return notStarted();
    buffer.cap = static_cast<std::size_t>(limits.maxBytes);
    char errors[CURL_ERROR_SIZE] = {};
    curl->easySetopt(handle, CURLOPT_URL, url.c_str());
    curl->easySetopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    curl->easySetopt(handle, CURLOPT_WRITEFUNCTION, &appendToBuffer);
    curl->easySetopt(handle, CURLOPT_WRITEDATA, &buffer);
    curl->easySetopt(handle, CURLOPT_ERRORBUFFER, errors);
    setLimits(*curl, handle, limits);
    if (const std::string proxy = getSystemProxy(url); !proxy.empty())
        TraceLog::info("Proxy detected: " + proxy);
    TransferResult result = perform(*curl, handle, errors, buffer.overflow, limits.maxBytes);
    // The code stays libcurl's write error; only the text is replaced, as it would not mention
    // memory.
    if (buffer.outOfMemory)
        result.error = "out of memory";
    // A reply refused for its status, such as a 404 page, has already filled the block, so a
    // failed transfer frees it here and hands back an empty buffer.
    if (!result.ok()) {
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.size = 0;
    }
    return result;
}

// The file stays open and belongs to the caller. After a failure it may hold part of the reply.
TransferResult fileTransfer(const std::string& url, const std::string& userAgent, std::FILE* file,
                            TransferProgress* progress, const TransferLimits& limits) {
    const CurlLibrary* curl = started();
    CURL* handle = curl ? curl->easyInit() : nullptr;
    if (!handle)
        return notStarted();
    FileTarget target{file, 0, limits.maxBytes, false};
    DownloadProgress record{progress};
    char errors[CURL_ERROR_SIZE] = {};
    curl->easySetopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    curl->easySetopt(handle, CURLOPT_URL, url.c_str());
    curl->easySetopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl->easySetopt(handle, CURLOPT_WRITEDATA, &target);
    curl->easySetopt(handle, CURLOPT_ERRORBUFFER, errors);
    // Without this libcurl does not call the progress function at all.
    curl->easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl->easySetopt(handle, CURLOPT_XFERINFOFUNCTION, &onDownloadProgress);
    curl->easySetopt(handle, CURLOPT_XFERINFODATA, &record);
    setLimits(*curl, handle, limits);
    TraceLog::info("Proxy detected: " + getSystemProxy(url));
    return perform(*curl, handle, errors, target.overflow, limits.maxBytes);
}

} // namespace kestro
