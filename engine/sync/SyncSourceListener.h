#pragma once

namespace kestro {

class SyncSource;

// Told when a source joins or leaves an engine's SyncSourceManager; module
// windows implement it to keep their source lists current. Called on the
// thread that registers or unregisters the source, with the manager's lock
// held: an implementation must not call back into the manager.
class SyncSourceListener {
public:
    virtual ~SyncSourceListener() = default;
    virtual void syncSourceAdded(SyncSource* source) = 0;
    virtual void syncSourceRemoved(SyncSource* source) = 0;
};

} // namespace kestro
