/*
 * Saves files by writing a temporary file next to the target and renaming it over the target, so a
 * failed write leaves the old contents in place. writeFileSafely and copyFileSafely follow the
 * same path: resolve links, create the temporary file, fill it, sync and close it, then hand it to
 * replaceFile. Devices, pipes and sockets cannot be replaced that way, so their bytes are copied
 * into the existing target instead. Errors are logged where they occur and reported as false or an
 * empty path.
 */
#include "platform/files/SafeFiles.h"

#include "platform/log/TraceLog.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

constexpr int kCreateAttempts = 64;
// Leaves room for the name's tail within the usual 255-byte name limit.
constexpr std::size_t kMaxStemLength = 120;
constexpr std::size_t kCopyBlock = 64 * 1024;

// Shared by all threads; together with the process id it keeps generated names apart.
std::atomic<std::uint64_t> gFileCounter{0};

void logSystemError(const char* what, const std::string& path) {
    TraceLog::errorf("%s %s: %s", what, path.c_str(), std::strerror(errno));
}

// A write may take part of the data: if 60 of 100 bytes go out, the loop goes on with the other
// 40. An interrupted call is repeated.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Closes fd and reports whether everything written reached the file.
bool syncAndClose(int fd) {
    // Both calls run before the results are combined, so fd is closed even when the sync fails.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed;
}

// "song.wav" gives ".", "/song.wav" gives "/" and "a/song.wav" gives "a".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

// Returns the path of an empty, closed file, whose presence reserves the name until the caller
// opens it again.
std::string createUniqueFile(const std::string& folder, const std::string& stem, const void* owner,
                             const std::string& suffix, mode_t mode) {
    if (folder.empty())
        return {};
    // Empty for the root, so the path starts with one slash instead of two.
    const std::string base = folder == "/" ? std::string() : folder;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        char tail[96];
        std::snprintf(tail, sizeof tail, "-%ld-%" PRIxPTR "-%" PRIu64, static_cast<long>(::getpid()),
                      reinterpret_cast<std::uintptr_t>(owner), gFileCounter.fetch_add(1));
        std::string path = base + "/" + stem.substr(0, kMaxStemLength) + tail + suffix;
        // O_EXCL makes the check for an existing name and the creation one step. Each retry takes
        // a new counter value and so a new name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a name that is taken is worth another try.
        if (errno != EEXIST) {
            logSystemError("cannot create a temporary file in", folder);
            return {};
        }
    }
    TraceLog::errorf("cannot create a temporary file in %s: every name is taken", folder.c_str());
    return {};
}

std::string resolveSaveTarget(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    // Renaming over the link would replace it by a plain file and leave the
    // file it points to unchanged.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    // A link to a missing file makes canonical fail, and the link's own path is returned.
    return error ? path : resolved.string();
}

// stat follows links, so a link to a device counts as one. A target that does not exist gives
// false and takes the rename route.
bool isWrittenInPlace(const std::string& target) {
    struct stat existing {};
    return ::stat(target.c_str(), &existing) == 0 &&
           (S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode) || S_ISFIFO(existing.st_mode) ||
            S_ISSOCK(existing.st_mode));
}

std::string createFileBeside(const std::string& target, const void* owner, const std::string& suffix) {
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, which keeps the whole
    // name.
    std::string name = target.substr(target.find_last_of('/') + 1);
    if (isWrittenInPlace(target)) {
        // Never renamed over the target, so any folder will do; the
        // target's own (say /dev) may not take a file.
        std::error_code error;
        const std::string temporary = std::filesystem::temp_directory_path(error).string();
        return createUniqueFile(error ? "/tmp" : temporary, "." + name, owner, suffix, 0600);
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Over an existing file, the new one stays private to its user until the chmod below. For a
    // new target, 0666 lets the umask decide the permissions.
    std::string path = createUniqueFile(folderOf(target), "." + name, owner, suffix, exists ? 0600 : 0666);
    // The new file takes the place of the old one, so it gets its
    // permissions; the owner cannot be given away.
    if (!path.empty() && exists)
        ::chmod(path.c_str(), existing.st_mode & 07777);
    return path;
}

// fsync acts on the file, not on what this descriptor wrote, so opening it for reading is enough.
bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logSystemError("cannot open", path);
        return false;
    }
    if (!syncAndClose(fd)) {
        logSystemError("cannot write", path);
        return false;
    }
    return true;
}

namespace {

// Copies source's bytes into the existing target (a device or a pipe) and
// deletes source.
// Every byte of in to out; false on a read or write error.
bool copyAll(int in, int out) {
    std::vector<std::uint8_t> block(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is the end of the input and counts as success; a negative result is an
        // error.
        if (got <= 0)
            return got == 0;
        if (!writeAll(out, block.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

// source is deleted after a complete copy and kept on failure, where the two save functions remove
// it themselves.
bool writeInPlace(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        logSystemError("cannot open", source);
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool good = out >= 0;
    good = good && copyAll(in, out);
    ::close(in);
    // No fsync: pipes and most devices refuse it.
    if (out >= 0)
        good = ::close(out) == 0 && good;
    if (!good) {
        logSystemError("cannot write", target);
        return false;
    }
    removeFile(source);
    return true;
}

} // namespace

bool replaceFile(const std::string& source, const std::string& target) {
    if (isWrittenInPlace(target))
        return writeInPlace(source, target);
    // rename cannot cross file systems, which is why createFileBeside uses the target's own
    // folder.
    if (std::rename(source.c_str(), target.c_str()) != 0) {
        logSystemError("cannot replace", target);
        return false;
    }
    return true;
}

bool writeFileSafely(const std::string& target, const void* bytes, std::size_t size, const void* owner) {
    const std::string real = resolveSaveTarget(target);
    // Built from the resolved path, so that the temporary file lies beside the real file and not
    // beside the link.
    const std::string temp = createFileBeside(real, owner);
    if (temp.empty())
        return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool good = fd >= 0 && writeAll(fd, static_cast<const std::uint8_t*>(bytes), size);
    // syncAndClose comes first in the expression so that it runs even after a failed write. It
    // must finish before replaceFile, or the new name could stand for data not yet on disk.
    if (fd >= 0)
        good = syncAndClose(fd) && good;
    if (!good)
        logSystemError("cannot write", temp);
    if (good && replaceFile(temp, real))
        return true;
    removeFile(temp);
    return false;
}

// source is opened before anything is created, so an unreadable source leaves no temporary file
// behind.
bool copyFileSafely(const std::string& source, const std::string& target, const void* owner) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        logSystemError("cannot open", source);
        return false;
    }
    const std::string real = resolveSaveTarget(target);
    const std::string temp = createFileBeside(real, owner);
    const int out = temp.empty() ? -1 : ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool good = out >= 0;
    good = good && copyAll(in, out);
    ::close(in);
    if (out >= 0)
        good = syncAndClose(out) && good;
    if (!good && !temp.empty())
        logSystemError("cannot copy to", temp);
    // After a successful replaceFile the temporary name is gone, so the removal below is for
    // failures.
    if (good && replaceFile(temp, real))
        return true;
    if (!temp.empty())
        removeFile(temp);
    return false;
}

// An empty path or a file that is already gone is no error, so cleanup code may call this without
// checking first.
void removeFile(const std::string& path) {
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        logSystemError("cannot delete", path);
}

} // namespace kestro
