#pragma once

#include "platform/prefs/PreferenceValue.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestro {

// One preferences domain kept in a file of escaped key=value lines (see
// PreferencesCodec). Values set here are visible to reads at once and reach
// the file on synchronize(). Reads notice when another process replaced
// the file and load it again, so values that process synchronized become
// visible; values set here and not yet synchronized win over the file.
//
// synchronize() takes an advisory lock beside the file, merges the values
// set here into what is on disk now, and replaces the file atomically (a
// temporary file in the same folder, then rename), so processes that
// synchronize at the same time lose none of each other's keys.
//
// Any thread, never the render thread (file I/O under a blocking mutex).
class PreferencesFile {
public:
    // An empty path keeps values in memory only; synchronize() then fails.
    explicit PreferencesFile(std::string path);

    PreferencesFile(const PreferencesFile&) = delete;
    PreferencesFile& operator=(const PreferencesFile&) = delete;

    std::optional<PreferenceValue> copyValue(const std::string& key);
    void setValue(const std::string& key, PreferenceValue value);
    // False (and the pending values kept) when the file could not be written.
    bool synchronize();

    const std::string& path() const { return path_; }

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeSec = 0;
        long long mtimeNsec = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Values = std::map<std::string, PreferenceValue>;

    Stamp currentStamp() const;
    // Both expect mutex_ held.
    void refreshLocked();
    bool loadLocked(Values& into);
    bool writeLocked(const Values& values);

    std::mutex mutex_;
    const std::string path_;
    Values stored_;  // as last read from the file
    Values pending_; // set here, not yet written
    std::vector<std::string> keptLines_; // unreadable lines, written back as they were
    Stamp stamp_;
    bool loaded_ = false;
};

} // namespace kestro
