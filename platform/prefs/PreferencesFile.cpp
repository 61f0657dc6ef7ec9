/*
 * Keeps one domain's values in two maps, those read from disk and those set here, and brings them
 * together in the file. A read looks in the pending map first, then reloads the file if its stamp
 * changed. synchronize locks out other processes, reads the file afresh, lays the pending values
 * over it and replaces it through a temporary file. The mutex is held through each of these
 * operations, file I/O included, because the maps, the stamp and the kept lines must change
 * together.
 */
#include "platform/prefs/PreferencesFile.h"

#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"
#include "platform/prefs/PreferencesCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestro {

namespace {

constexpr char kHeader[] = "# Vorbel preferences: one escaped key=value per line\n";

// Holds an flock on "<file>.lock" for a scope. The lock file, not the
// preferences file, carries the lock because rename replaces the latter.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        // Blocks while another process holds the lock; a signal can interrupt the wait, which is
        // then started again.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so each round continues after the bytes already
        // written.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Far more than any domain holds; a larger file is refused, not read.
constexpr std::uint64_t kMaxFileSize = 64u << 20;

std::string parentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

PreferencesFile::PreferencesFile(std::string path) : path_(std::move(path)) {}

std::optional<PreferenceValue> PreferencesFile::copyValue(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pending value answers without touching the disk.
    if (auto it = pending_.find(key); it != pending_.end())
        return it->second;
    refreshLocked();
    if (auto it = stored_.find(key); it != stored_.end())
        return it->second;
    return std::nullopt;
}

void PreferencesFile::setValue(const std::string& key, PreferenceValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[key] = std::move(value);
}

bool PreferencesFile::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        TraceLog::error("Preferences: no folder for the preferences file");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(parentOf(path_), ec);
    if (ec) {
        TraceLog::errorf("Preferences: cannot create the folder of %s: %s", path_.c_str(),
                         ec.message().c_str());
        return false;
    }
    FileLock fileLock(path_ + ".lock");
    // Taken before the read: if the file is replaced in between, the remembered stamp is the older
    // one and the next read loads the file again. A stamp taken afterwards could hide that change.
    const Stamp before = currentStamp();
    Values fresh;
    // A file we cannot read is left alone rather than replaced.
    if (!loadLocked(fresh))
        return false;
    stored_ = std::move(fresh);
    stamp_ = before;
    loaded_ = true;
    if (pending_.empty())
        return true;
    // Merged in a copy, so a failed write leaves stored_ and pending_ as they were for a later
    // attempt. With a=1 and b=2 on disk and b=3 pending, the file gets a=1 and b=3.
    Values merged = stored_;
    for (const auto& [key, value] : pending_)
        merged[key] = value;
    if (!writeLocked(merged))
        return false;
    stored_ = std::move(merged);
    pending_.clear();
    // The rename put a new file in place; without a new stamp the next read would load our own
    // write again.
    stamp_ = currentStamp();
    return true;
}

PreferencesFile::Stamp PreferencesFile::currentStamp() const {
    struct stat st {};
    // A file that cannot be examined gets the default stamp with exists false, so its appearing or
    // vanishing also counts as a change.
    if (::stat(path_.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

void PreferencesFile::refreshLocked() {
    if (path_.empty())
        return;
    const Stamp now = currentStamp();
    // loaded_ is needed because a missing file's stamp equals the initial stamp_.
    if (loaded_ && now == stamp_)
        return;
    Values fresh;
    if (loadLocked(fresh))
        stored_ = std::move(fresh);
    // Remember the stamp even after a failed read, so the error is logged
    // once per change of the file and not on every read.
    stamp_ = now;
    loaded_ = true;
}

bool PreferencesFile::loadLocked(Values& into) {
    // Each load collects these lines anew; otherwise a rewrite would repeat them once per load.
    keptLines_.clear();
    struct stat status {};
    // A missing file is an empty domain, not a failure, so the first synchronize can create it.
    // Other stat errors go on to the read.
    if (::stat(path_.c_str(), &status) != 0 && errno == ENOENT)
        return true;
    std::string text;
    if (!readWholeFile(path_, text, kMaxFileSize)) // logs why
        return false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline. In "a=i:1\nb=i:2" the second line starts at 6 and ends
        // at the size, 11; start then becomes 12 and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        auto entry = PreferencesCodec::parseLine(line);
        if (!entry) {
            TraceLog::errorf("Preferences: skipping malformed line %zu of %s", lineNumber,
                             path_.c_str());
            // Kept as it stands, so a rewrite loses nothing a person put there.
            keptLines_.emplace_back(line);
            continue;
        }
        // When a key occurs twice, the later line wins.
        into[std::move(entry->key)] = std::move(entry->value);
    }
    return true;
}

bool PreferencesFile::writeLocked(const Values& values) {
    // Entries come out sorted by key, since Values is an ordered map, with the malformed lines
    // after them.
    std::string text = kHeader;
    for (const auto& [key, value] : values) {
        text += PreferencesCodec::formatLine(key, value);
        text += '\n';
    }
    for (const auto& line : keptLines_) {
        text += line;
        text += '\n';
    }

    std::string temp = path_ + ".XXXXXX";
    // Replaces the X's in temp itself, so temp holds the real name for the rename or unlink below.
    // The file is in the same folder because rename cannot cross file systems.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        TraceLog::errorf("Preferences: cannot create a temporary file beside %s: %s", path_.c_str(),
                         std::strerror(errno));
        return false;
    }
    struct stat existing {};
    // mkostemp creates the file with mode 0600; without this the rename would drop the permissions
    // of the existing file. A first file stays at 0600.
    if (::stat(path_.c_str(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno.
    int error = errno;
    // close can report a late write error; it counts only when nothing failed earlier, so the
    // first cause is the one logged.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        TraceLog::errorf("Preferences: cannot write %s: %s", path_.c_str(), std::strerror(error));
        return false;
    }
    // Make the rename itself durable; a failure here loses nothing now.
    const int dir = ::open(parentOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace kestro
