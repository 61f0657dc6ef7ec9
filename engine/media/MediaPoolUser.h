#pragma once

#include <string>

namespace kestro {

// A module or window told when a file of its kind enters or leaves the
// pool. GUI thread. mediaFileRemoved runs while the pool's reference lock
// is held: it must not call addRef or removeRef.
class MediaPoolUser {
public:
    virtual ~MediaPoolUser() = default;
    virtual void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) = 0;
    virtual void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) = 0;
    // A missing entry got its file, in its place and under its shortcut:
    // the choices already list it, but what they resolve to changed.
    // Runs without the reference lock.
    virtual void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {}
};

} // namespace kestro
