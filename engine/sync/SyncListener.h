#pragma once

#include <atomic>

namespace kestro {

class DSPInfo;
class SyncSource;
struct SyncInfo;

// The side of an object that follows one sync source. The source hands the
// listener a reference to its record when it publishes, once per block; the
// listener reads it during the block. Every module is a listener; a group is
// a listener and a source at once and relays what it follows to its children
// through its chained source.
class SyncListener {
public:
    SyncListener() = default;
    // Leaves the followed source first.
    virtual ~SyncListener();

    SyncListener(const SyncListener&) = delete;
    SyncListener& operator=(const SyncListener&) = delete;

    // GUI thread. Leaves the followed source (under that source's lock) and
    // drops the record reference it handed out, then stores the new source,
    // which may be null. It does not join the new source: the caller follows
    // up with SyncSource::addListener(this).
    virtual void setSyncSource(SyncSource* source);
    virtual SyncSource* getSyncSource() const;

    // Render thread: the record to read during this block, or null (no sync).
    // Load it once per block and use that pointer throughout: a relink from
    // the GUI thread may clear it.
    const SyncInfo* getSyncInfo() const { return info_.load(std::memory_order_acquire); }

    // The source facet of the same object (groups); its listeners receive
    // whatever record this listener receives. Set while building the object.
    void setChainedSource(SyncSource* source) { chained_ = source; }
    SyncSource* getChainedSource() const { return chained_; }

    // Where the listener keeps its audio context, set while building the
    // object (modules: their own context member). A source hands a listener
    // whose context runs at another rate than the record (inside a rate
    // adapter) the same transport counted in its own samples.
    void setSyncContext(DSPInfo* const* context) { context_ = context; }

private:
    friend class SyncSource;

    void setSyncInfo(const SyncInfo* info) { info_.store(info, std::memory_order_release); }
    // relayToChained is false while destroying: the chained facet of the
    // same object may be gone already.
    void leaveSource(bool relayToChained);

    // Written on the GUI thread, read by publishing on the render thread.
    std::atomic<SyncSource*> source_{nullptr};
    std::atomic<const SyncInfo*> info_{nullptr};
    SyncSource* chained_ = nullptr;
    DSPInfo* const* context_ = nullptr;
};

} // namespace kestro
