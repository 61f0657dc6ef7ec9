/*
 * Takes paths apart as plain text and wraps a few file-system calls. The text functions build on
 * each other: trailing slashes go first, then the last component is cut out, and only there is a
 * dot looked for, so a dot in a folder name never counts as an extension. Results passed by
 * reference keep their old value on an early return, so a caller that must notice this sets them
 * beforehand.
 */
#include "engine/files/FileUtils.h"

#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

constexpr std::size_t kMaxFolderPath = 1023;
constexpr std::size_t kMaxFoundPath = 2047;

bool isValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF
        // decodes to 0x2F, which is below 0x80, so the text is refused.
        unsigned min;
        unsigned code;
        if ((c & 0xe0) == 0xc0) {
            more = 1, min = 0x80, code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2, min = 0x800, code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // Checked before the loop reads ahead, so a sequence cut off at the end of the text is
        // refused and not read past.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        p += more;
        // Besides overlong forms, this refuses values above the Unicode range and the surrogates,
        // which UTF-8 may not encode.
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// The path without trailing slashes, except that the root stays "/".
std::string withoutTrailingSlashes(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

std::string lastComponent(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/")
        return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Position of the '.' that starts the extension of a file name, or npos. A
// leading '.' marks a hidden name, not an extension.
std::size_t extensionDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // When there is no dot, rfind's npos passes straight through. ".profile" has no extension, and
    // "a.tar.gz" gives 5, the last dot.
    return dot == 0 || name == "/" ? std::string::npos : dot;
}

std::string extensionOf(const std::string& name) {
    const std::size_t dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t dot = extensionDot(lastComponent(trimmed));
    if (dot == std::string::npos)
        return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The dot was counted within the last component, so its start is added: in "/a.b/c.txt" start
    // is 5 and dot is 1, and the first 6 characters are "/a.b/c".
    return trimmed.substr(0, start + dot);
}

} // namespace

std::string fileTimeStamp() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local record, where localtime would share a static one between
    // threads.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void copyFileAttributes(const std::string& parentFolder, const std::string& childName) {
    struct stat st {};
    if (::stat(parentFolder.c_str(), &st) != 0)
        return;
    const std::string child = parentFolder + "/" + childName;
    // Owner first: a change of owner may clear set-id bits that chmod restores.
    [[maybe_unused]] const int owned = ::chown(child.c_str(), st.st_uid, st.st_gid);
    // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    [[maybe_unused]] const int moded = ::chmod(child.c_str(), st.st_mode & 07777);
}

bool createFolder(const std::string& path, bool withIntermediateFolders) {
    if (path.empty() || path.size() > kMaxFolderPath)
        return false;
    // The process's umask still takes bits away from 0777.
    if (!withIntermediateFolders)
        return ::mkdir(path.c_str(), 0777) == 0;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that is already there, so its answer is
    // ignored and the outcome is asked for instead.
    return !ec && std::filesystem::is_directory(path, ec);
}

void getFileExtension(const std::string& path, std::string& result) {
    if (!isValidUtf8(path))
        return;
    std::string extension = extensionOf(lastComponent(path));
    // Only ASCII letters change, so the bytes of multi-byte characters stay intact and the locale
    // plays no part.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    result = std::move(extension);
}

void getFileName(const std::string& path, std::string& name, bool withoutExt) {
    if (path.empty() || !isValidUtf8(path))
        return;
    std::string component = lastComponent(withoutExt ? withoutExtension(path) : path);
    name = component.empty() ? path : std::move(component);
}

void getParentFolder(const std::string& path, std::string& folder) {
    if (path.empty())
        return;
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") {
        folder = trimmed;
        return;
    }
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return;
    // "/a" gives "/", since cutting at position 0 would leave nothing. Doubled slashes are trimmed
    // again: "/a//b" is cut to "/a/" and becomes "/a".
    folder = slash == 0 ? std::string("/") : withoutTrailingSlashes(trimmed.substr(0, slash));
}

void findFilesByExtension(const std::string& folder, const std::string& pattern,
                          std::set<std::string>& paths, bool matchWholeName) {
    const std::string wanted =
        pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0 ? pattern.substr(2) : pattern;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The error code keeps a failing step from throwing; it ends the walk, and the paths inserted
    // so far stay in the set.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Case matters here, unlike in getFileExtension: "wav" does not match "A.WAV". An empty
        // pattern matches names without an extension.
        if ((matchWholeName ? name : extensionOf(name)) != wanted)
            continue;
        std::string full = it->path().string();
        if (full.size() <= kMaxFoundPath)
            paths.insert(std::move(full));
    }
}

} // namespace kestro
