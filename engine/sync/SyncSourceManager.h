#pragma once

#include "engine/threads/MutexOLD.h"

#include <vector>

namespace kestro {

class SyncSource;
class SyncSourceListener;

// The sync sources of one engine instance, in registration order. The block
// cycle makes every registered source publish once per block; windows list
// the sources for the user and hear of changes. Sources and listeners are
// not owned.
class SyncSourceManager {
public:
    SyncSourceManager();
    ~SyncSourceManager();

    SyncSourceManager(const SyncSourceManager&) = delete;
    SyncSourceManager& operator=(const SyncSourceManager&) = delete;

    // Any non-render thread; takes "SSMSrcs" and waits for a running publish
    // round. Each tells the manager's listeners, under the lock, when the
    // sequence changed. Null and repeated additions are ignored.
    void addSource(SyncSource* source);
    void removeSource(SyncSource* source);
    // Appends the registered sources, in registration order, to out.
    void getSources(std::vector<SyncSource*>& out);

    // GUI thread, no lock. Non-null listeners are appended, also when
    // present already; removal takes out the first occurrence.
    void addListener(SyncSourceListener* listener);
    bool removeListener(SyncSourceListener* listener);

    // Render thread, once per block after the pre-block clock tick: every
    // registered source publishes, in registration order, under "SSMSrcs".
    void publish();
    // The same without waiting: while another thread changes the list
    // nobody publishes for this block and the answer is false.
    bool tryPublish();

private:
    std::vector<SyncSource*> sources_;
    std::vector<SyncSourceListener*> listeners_;
    MutexOLD mutex_;
};

} // namespace kestro
