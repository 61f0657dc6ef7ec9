#include "engine/files/RemotePathCheck.h"

#include "engine/files/StandardFolders.h"
#include "platform/log/TraceLog.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace kestro {

namespace {

std::atomic<RemotePathRefusalHook> refusalHook{nullptr};

std::filesystem::path resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return error ? std::filesystem::path() : p.lexically_normal();
}

// True when `inner` is `folder` or lies below it, compared by whole parts.
bool isInside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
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

bool insideProductFolders(const std::filesystem::path& p) {
    for (const int domain : {kUserFolderDomain, kLocalFolderDomain}) {
        std::string base;
        if (!getStandardFolder(kApplicationSupportFolder, domain, base))
            continue;
        const std::filesystem::path folder = resolved(base + "/Kestro/Vorbel");
        if (isInside(p, folder))
            return true;
    }
    return false;
}

} // namespace

bool acceptRemotePath(const std::string& method, const std::string& path) {
    if (!path.empty() && path.front() == '/' && path.find('\0') == std::string::npos &&
        insideProductFolders(resolved(path)))
        return true;
    const std::string line = method + " refused the path " + path + ": only absolute paths inside the Kestro/Vorbel folders are used";
    TraceLog::error(line);
    if (RemotePathRefusalHook hook = refusalHook.load())
        hook(line);
    return false;
}

void setRemotePathRefusalHook(RemotePathRefusalHook hook) { refusalHook.store(hook); }

} // namespace kestro
