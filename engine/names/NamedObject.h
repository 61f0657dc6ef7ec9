#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// Gives parameters, parameter sources (and through them modules) and sync
// sources their name. Every real rename is announced to the process-wide
// NameChangeBroadcaster. Modules have this as a virtual base so that a module
// that is both a parameter source and a sync source carries one name.
//
// GUI thread only: renames are not guarded. Other threads (the render and
// OSC threads build addresses from names) read the name through readName,
// while a NameRead lives.
class NamedObject {
public:
    // While one lives, no text readName gave goes away: a rename frees the
    // texts it replaced only when no read is in progress anywhere.
    // Any thread; no lock, no allocation.
    class NameRead {
    public:
        NameRead() { readsInProgress_.fetch_add(1); }
        ~NameRead() { readsInProgress_.fetch_sub(1); }
        NameRead(const NameRead&) = delete;
        NameRead& operator=(const NameRead&) = delete;
    };

    NamedObject();
    virtual ~NamedObject();

    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    virtual const std::string& getName() const;
    // Any thread, with a NameRead alive: the name as it was at one moment,
    // whole, never null.
    virtual const char* readName() const { return published_.load(); }

    // Does nothing when the name is the same byte for byte; otherwise stores
    // the new name and calls every registered NameChangeListener, in order,
    // before returning.
    virtual void setName(const std::string& name);

protected:
    // Stores a name without announcing it, for constructors.
    explicit NamedObject(std::string name);

private:
    void publish();

    std::string name_;
    // A copy of name_ that is replaced whole, never written in place.
    std::atomic<const char*> published_;
    std::vector<std::unique_ptr<const char[]>> replaced_; // not yet freed
    static inline std::atomic<std::int64_t> readsInProgress_{0};
};

} // namespace kestro
