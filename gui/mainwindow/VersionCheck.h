#pragma once

#include <functional>
#include <string>

namespace kestro {

// The running version the check compares with: major number and build.
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionBuild = 1;
// At most this much of a reply is read; a longer one fails.
inline constexpr std::size_t kVersionReplyCap = 4096;

// One answer of the maker's version service.
struct VersionReply {
    bool ok = false;          // a complete 2xx reply within the cap
    long status = 0;          // HTTP status, 0 without one
    int transferCode = 0;     // libcurl's result code
    std::string body;
};

// The service's address: VORBEL_VERSION_URL when set, else the maker's.
std::string versionCheckUrl();
// "macOS " and the running version (major, a point, four-digit build).
std::string versionUserAgent();
// One GET over the HTTP transfer: connected within connectSeconds, done
// within totalSeconds, at most kVersionReplyCap bytes, certificates
// checked, 2xx only. Failures are logged.
VersionReply fetchVersion(const std::string& url, long connectSeconds, long totalSeconds);
// The text to show for a reply ("Version Check", a line feed and the
// verdict), or empty when nothing is shown.
std::string versionMessage(const VersionReply& reply, int runningMajor = kVersionMajor,
                           int runningBuild = kVersionBuild);

// Opens the bundle's help page (Resources/help/index.html) in the
// desktop's browser; false when there is none or nothing could open it.
bool openHelpPage();
// Tests: the launcher that gets the page's address ({} brings the
// browser back).
void setHelpLauncherForTests(std::function<bool(const std::string& url)> launcher);

} // namespace kestro
