#pragma once

namespace kestro {

class DSPInfo;
class SyncSource;
class VorbelContext;

// A module's place in its instance's list of sync sources: joined once it
// has a context, left from its destructor (while the context still lives).
// GUI thread.
class SyncSourceRegistration {
public:
    // context: the module's, read when the source publishes.
    SyncSourceRegistration(SyncSource& source, DSPInfo* const* context);
    void join(VorbelContext* context);
    void leave(VorbelContext* context);

private:
    SyncSource& source_;
    bool joined_ = false;
};

} // namespace kestro
