#pragma once

namespace kestro {

class SyncSource;
class VorbelContext;

// A module's place in its instance's list of sync sources: joined once it
// has a context, left from its destructor (while the context still lives).
// GUI thread.
class SyncSourceRegistration {
public:
    explicit SyncSourceRegistration(SyncSource& source) : source_(source) {}
    void join(VorbelContext* context);
    void leave(VorbelContext* context);

private:
    SyncSource& source_;
    bool joined_ = false;
};

} // namespace kestro
