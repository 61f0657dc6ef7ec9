#include "engine/files/RemotePathCheck.h"

#include "engine/files/StandardFolders.h"
#include "platform/log/OutsideInputLog.h"

#include <climits>
#include <atomic>
#include <deque>
#include <filesystem>
#include <system_error>

namespace kestro {

namespace {

namespace fs = std::filesystem;

std::atomic<RemotePathRefusalHook> refusalHook{nullptr};

// As many links as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Like realpath, but a part that does not exist is kept, and a link that
// points nowhere is still followed: writing through it would create its
// target, so its target is what must be checked.
fs::path resolved(const fs::path& path) {
    if (!path.is_absolute())
        return {};
    std::deque<fs::path> rest(path.begin(), path.end());
    fs::path out = "/";
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == "." || part == "/")
            continue;
        if (part == "..") {
            out = out.parent_path();
            continue;
        }
        const fs::path next = out / part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(next, error);
        if (error || !fs::is_symlink(status)) {
            out = next;
            continue;
        }
        if (++links > kMaxLinks)
            return {};
        const fs::path target = fs::read_symlink(next, error);
        if (error)
            return {};
        if (target.is_absolute())
            out = "/";
        rest.insert(rest.begin(), target.begin(), target.end());
    }
    return out;
}

// True when `inner` is `folder` or lies below it, compared by whole parts.
bool isInside(const fs::path& inner, const fs::path& folder) {
    if (folder.empty() || inner.empty())
        return false;
    auto f = folder.begin();
    auto i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty())
            continue;
        if (i == inner.end() || *i != *f)
            return false;
    }
    return true;
}

fs::path productFolder(int domain) {
    std::string base;
    if (!getStandardFolder(kApplicationSupportFolder, domain, base) || base.empty())
        return {};
    return resolved(base + "/Kestro/Vorbel");
}

bool insideProductFolders(const fs::path& p) {
    for (const int domain : {kUserFolderDomain, kLocalFolderDomain})
        if (isInside(p, productFolder(domain)))
            return true;
    return false;
}

// The files the product writes for itself in its folder: logs, the plug-in
// scan caches, layouts (default.vorbel). A remote name never replaces one.
bool isProductFile(const fs::path& p) {
    const std::string extension = p.extension().string();
    return extension == ".log" || extension == ".cache" || extension == ".vorbel";
}

// No file has a longer path (the system refuses it), and a shorter one
// keeps the log lines that name an accepted path short.
constexpr std::size_t kMaxPathBytes = PATH_MAX;

bool plainAbsolute(const std::string& path) {
    return !path.empty() && path.size() < kMaxPathBytes && path.front() == '/' &&
           path.find('\0') == std::string::npos;
}

bool refuse(const std::string& method, const std::string& path, const char* why) {
    const std::string line = method + " refused the path " + shortenedForLog(path) + ": " + why;
    OutsideInputLog::error(line);
    if (RemotePathRefusalHook hook = refusalHook.load())
        hook(line);
    return false;
}

// What the caller will use: the path cut to the room it carries it in.
std::string carried(const std::string& path, std::size_t maxBytes) {
    return path.size() > maxBytes ? path.substr(0, maxBytes) : path;
}

} // namespace

std::string resolveRemotePath(const std::string& path) { return resolved(fs::path(path)).string(); }

std::string shortenedForLog(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    return text.substr(0, maxBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

bool acceptRemotePath(const std::string& method, const std::string& whole, std::size_t maxBytes) {
    const std::string path = carried(whole, maxBytes);
    if (plainAbsolute(path) && insideProductFolders(resolved(path)))
        return true;
    return refuse(method, path, "only absolute paths inside the Kestro/Vorbel folders are used");
}

bool acceptRemoteWritePath(const std::string& method, const std::string& whole, std::size_t maxBytes) {
    const std::string path = carried(whole, maxBytes);
    if (plainAbsolute(path)) {
        const fs::path p = resolved(path);
        if (isInside(p, productFolder(kUserFolderDomain)) && !isProductFile(p))
            return true;
    }
    return refuse(method, path,
                  "files are written only inside the user's Kestro/Vorbel folder and never over the product's own");
}

void setRemotePathRefusalHook(RemotePathRefusalHook hook) { refusalHook.store(hook); }

} // namespace kestro
