#pragma once

namespace kestro {

class DSPInfo;
class VorbelContext;
class VorbelGroup;

// Makes the further voices of a polyphonic container from its first voice.
// The layout side installs the implementation that copies a voice through
// a selection document held in memory; tests install builders of their
// own.
//
// GUI thread only, while the container is not processed.
class VoiceCloner {
public:
    virtual ~VoiceCloner() = default;

    // Takes a snapshot of voice (prepareSave has run on it); false, with a
    // log line, when none can be taken.
    virtual bool capture(VorbelGroup& voice) = 0;
    // A new group made from the last snapshot, its modules under fresh
    // UIDs, attached to context and dspInfo, in no group and owned by the
    // caller; finishLoad has not run yet. Null, with a log line, on failure.
    virtual VorbelGroup* makeCopy(VorbelContext* context, DSPInfo* dspInfo) = 0;

    // The cloner containers use when they are given none; null until
    // installed. Not owned; install before containers are built.
    static void install(VoiceCloner* cloner);
    static VoiceCloner* installed();
};

} // namespace kestro
