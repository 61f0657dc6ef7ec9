/*
 * Asks a web service for the newest version, words the result for the user, and opens the local
 * help page. fetchVersion makes the transfer and records its outcome in a VersionReply;
 * versionMessage then compares the reply's text with the running version without any network
 * access. The help part is separate and shares only the translation and logging helpers'
 * surroundings, with a replaceable launcher kept in a function-local static.
 */
#include "gui/mainwindow/VersionCheck.h"

#include "plugin/app/services/Skin.h"
#include "platform/log/TraceLog.h"
#include "platform/net/HttpTransfer.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kestro {

namespace version_check {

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

VersionReply fetchVersion(const std::string& url, long connectSeconds, long totalSeconds) {
    VersionReply reply;
    ReceiveBuffer buffer;
    TransferLimits limits;
    limits.connectSeconds = connectSeconds;
    limits.idleSeconds = totalSeconds;
    limits.totalSeconds = totalSeconds;
    limits.maxBytes = kVersionReplyCap;
    const TransferResult result = memoryTransfer(url, versionUserAgent(), buffer, limits);
    // Copied before the outcome is judged, so a failed reply still carries its status and code.
    reply.status = result.status;
    reply.transferCode = result.code;
    // Tested first, so that an overlong reply is reported as such whatever result code came with
    // it.
    if (buffer.overflow) {
        TraceLog::error("VersionCheck - reply longer than " + std::to_string(kVersionReplyCap) + " bytes");
    } else if (result.code == kTransferHttpStatusCode && result.status != 0) {
        TraceLog::error("VersionCheck - HTTP status " + std::to_string(result.status));
    } else if (!result.ok()) {
        char line[64];
        std::snprintf(line, sizeof line, "VersionCheck - CURLCode: %d", result.code);
        TraceLog::error(line);
    } else {
        // A reply without content can leave data null, and assign needs a valid pointer even for
        // zero bytes.
        reply.body.assign(buffer.data ? buffer.data : "", buffer.size);
        reply.ok = true;
    }
    // The body holds its own copy by now, and every branch above passes here, so the buffer is
    // released on failure too.
    std::free(buffer.data);
    return reply;
}

std::string versionMessage(const VersionReply& reply, int runningMajor, int runningBuild) {
    if (!reply.ok)
        return {};
    // The expected form is "major.build"; a reply without a dot gives no message at all.
    const auto dot = reply.body.find('.');
    if (dot == std::string::npos)
        return {};
    const long major = std::strtol(reply.body.substr(0, dot).c_str(), nullptr, 10);
    // Base 10 is explicit, so the padding zeros do not make it octal: "1.0002" reads as major 1,
    // build 2. Against a running 1.0001 that is a new version, while "0.0009" counts as older.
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
    // The folder is tested as well, because an empty one would make the path "/help/index.html" at
    // the root of the disk.
    if (Skin::resourcesFolder().empty() || !std::filesystem::exists(page)) {
        TraceLog::error("help page not found: " + page);
        return false;
    }
    // The absolute path starts with a slash, so the address gets the three slashes of a local file
    // URL.
    const std::string url = "file://" + std::filesystem::absolute(page).lexically_normal().string();
    if (helpLauncher())
        return helpLauncher()(url);
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url.c_str()));
}

} // namespace kestro
