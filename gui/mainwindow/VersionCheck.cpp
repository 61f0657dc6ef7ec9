#include "gui/mainwindow/VersionCheck.h"

#include "plugin/app/services/Skin.h"
#include "platform/log/TraceLog.h"

#include <curl/curl.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kestro {

namespace version_check {

struct Buffer {
    std::string text;
    bool overflow = false;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
    auto* buffer = static_cast<Buffer*>(user);
    const std::size_t bytes = size * count;
    if (buffer->text.size() + bytes > kVersionReplyCap) {
        buffer->overflow = true;
        return 0;  // ends the transfer
    }
    buffer->text.append(data, bytes);
    return bytes;
}

std::string versionTr(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

} // namespace version_check

using namespace version_check;

std::string versionCheckUrl() {
    if (const char* url = std::getenv("VORBEL_VERSION_URL"); url && *url)
        return url;
    return "https://www.kestro.com/versions/vorbelosxau";
}

std::string versionUserAgent() {
    char text[64];
    std::snprintf(text, sizeof text, "macOS %d.%04d", kVersionMajor, kVersionBuild);
    return text;
}

std::string proxyHostPort(const std::string& proxy) {
    std::string rest = proxy;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    if (const auto slash = rest.find('/'); slash != std::string::npos)
        rest = rest.substr(0, slash);
    return rest;
}

VersionReply fetchVersion(const std::string& url, long connectSeconds, long totalSeconds) {
    VersionReply reply;
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* handle = started ? curl_easy_init() : nullptr;
    if (!handle) {
        TraceLog::error("VersionCheck - cannot start a transfer");
        return reply;
    }
    Buffer buffer;
    char errors[CURL_ERROR_SIZE] = {};
    const std::string agent = versionUserAgent();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, totalSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE, static_cast<long>(kVersionReplyCap));
    // libcurl reads the proxy variables itself; the log names only where.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy"})
        if (const char* proxy = std::getenv(name); proxy && *proxy) {
            TraceLog::info("Proxy detected: " + proxyHostPort(proxy));
            break;
        }
    const CURLcode code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(handle);
    reply.transferCode = static_cast<int>(code);
    if (buffer.overflow) {
        TraceLog::error("VersionCheck - reply longer than " + std::to_string(kVersionReplyCap) + " bytes");
        return reply;
    }
    if (code != CURLE_OK) {
        char line[64];
        std::snprintf(line, sizeof line, "VersionCheck - CURLCode: %d", static_cast<int>(code));
        TraceLog::error(line);
        return reply;
    }
    if (reply.status < 200 || reply.status > 299) {
        TraceLog::error("VersionCheck - HTTP status " + std::to_string(reply.status));
        return reply;
    }
    reply.body = std::move(buffer.text);
    reply.ok = true;
    return reply;
}

std::string versionMessage(const VersionReply& reply, int runningMajor, int runningBuild) {
    if (!reply.ok)
        return {};
    const auto dot = reply.body.find('.');
    if (dot == std::string::npos)
        return {};
    const long major = std::strtol(reply.body.substr(0, dot).c_str(), nullptr, 10);
    const long build = std::strtol(reply.body.c_str() + dot + 1, nullptr, 10);
    std::string text = versionTr("Version Check") + "\n";
    if (major == runningMajor && build == runningBuild)
        return text + versionTr("This is the latest version");
    // A lower major number is older than this one too.
    if (major < runningMajor || (major == runningMajor && build < runningBuild))
        return text + versionTr("This is an unreleased version!");
    return text + versionTr("New version available") + " : " + reply.body;
}

namespace version_check {

std::function<bool(const std::string&)>& helpLauncher() {
    static std::function<bool(const std::string&)> launcher;
    return launcher;
}

} // namespace version_check

void setHelpLauncherForTests(std::function<bool(const std::string& url)> launcher) {
    helpLauncher() = std::move(launcher);
}

bool openHelpPage() {
    const std::string page = Skin::resourcesFolder() + "/help/index.html";
    if (Skin::resourcesFolder().empty() || !std::filesystem::exists(page)) {
        TraceLog::error("help page not found: " + page);
        return false;
    }
    const std::string url = "file://" + std::filesystem::absolute(page).lexically_normal().string();
    if (helpLauncher())
        return helpLauncher()(url);
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url.c_str()));
}

} // namespace kestro
