#pragma once

#include "engine/sync/SyncInfo.h"
#include "engine/threads/MutexOLD.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace kestro {

class DSPInfo;
class SyncListener;

// An object that publishes a SyncInfo record to the listeners that follow
// it. Registered sources are asked to publish once per block by their
// engine's SyncSourceManager. Sources with their own transport override
// connectListeners: they fill the record, run prepareSyncInfo and then call
// the base, which hands out the record.
//
// The listener sequence is guarded by the source's "SS" mutex; relaying a
// record through chained sources locks one source at a time, outside in,
// and stops at a source already on the way (a cycle of links).
class SyncSource {
public:
    // The record at its defaults with the next process-wide sourceId.
    SyncSource();
    // Under "SS", drops every listener's source and record references (also
    // those relayed further through chained sources) and empties the sequence.
    // The owning module unregisters the source from its manager itself.
    virtual ~SyncSource();

    SyncSource(const SyncSource&) = delete;
    SyncSource& operator=(const SyncSource&) = delete;

    // Render thread, once per block. Hands this record to every listener and
    // on through their chained sources, unless the owner listener follows a
    // source itself (then this object relays that source and publishes
    // nothing of its own).
    virtual void connectListeners();
    // Render thread, once per block, from the instance's publishing: as
    // connectListeners, but a block of the owner's context that runs no
    // sample (inside a slower rate adapter) hands out the last record as it
    // is, without the source's own work, so its time counts only the
    // samples that ran.
    void publish();
    // GUI thread, before the source joins: the owning module's context.
    void setPublishContext(DSPInfo* const* context) { context_ = context; }
    // The UID text of the owning module, by which windows name the source.
    virtual std::string getSourceUID() const = 0;
    // Render thread: the same walk with a null record; listeners run unsynced.
    virtual void disconnectListeners();

    // GUI thread; appends unless present, with room for one more view of the
    // record. Null is ignored.
    void addListener(SyncListener* listener);
    std::size_t listenerCount();

    // The listener facet of the same object (groups); null otherwise.
    void setOwnerListener(SyncListener* owner) { owner_ = owner; }
    SyncListener* getOwnerListener() const { return owner_; }

    // The owning source's thread fills it; listeners read it through their
    // record reference.
    SyncInfo& getSourceSyncInfo() { return info_; }
    const SyncInfo& getSourceSyncInfo() const { return info_; }

private:
    friend class SyncListener;

    // Caller holds this source's "SS".
    void handOutLocked(const SyncInfo* info);
    // Caller holds "SS", in a hand-out: info, or a view of it at rate made
    // once in this hand-out (*used views are taken so far). There is a view
    // for every listener, so each listener rate gets one.
    const SyncInfo* viewAt(const SyncInfo& info, const DSPInfo& context, std::size_t& used);
    // Takes this source's "SS".
    void relay(const SyncInfo* info);
    // Takes this source's "SS"; removes the first occurrence and drops the
    // record reference it handed out.
    void removeListener(SyncListener* listener, bool relayToChained);

    std::vector<SyncListener*> listeners_;
    SyncInfo info_;
    // The record handed out, counted at the rates of listeners that run at
    // another one (inside rate adapters): one view a rate, written at each
    // hand-out, so listeners read them through the block as they read info_.
    // One view a listener is room for every rate; a deque keeps the views a
    // listener reads in place while another listener's view is added.
    struct RateView {
        double rate = 0;
        SyncInfo info;
        double nextPpq = 0;  // where the listener's next block starts
        double fromPos = 0;  // the record the view was last made of
        double fromPpq = 0;
    };
    std::deque<RateView> views_;
    MutexOLD mutex_;
    SyncListener* owner_ = nullptr;
    DSPInfo* const* context_ = nullptr;
};

} // namespace kestro
