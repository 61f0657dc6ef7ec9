#pragma once

#include "engine/module/KitModule.h"
#include "modules/midiconv/MIDIParamsSourceLifeListener.h"

#include <cstdint>
#include <vector>

namespace kestro {

// A module whose parameters mirror incoming MIDI and that serves MIDI learn:
// a client registers a life listener, arms learning with the first poll,
// and polls until the render thread has captured the parameter addressed
// by matching MIDI. Listeners, polls and cancels belong to the GUI thread;
// the capture is the only hand-over between the threads.
class MIDIParamsSource : public KitModule {
public:
    // Tells every registered listener (once per registration).
    ~MIDIParamsSource() override;

    // GUI thread. Null is ignored; duplicates are kept.
    virtual void addListener(MIDIParamsSourceLifeListener* listener);
    // GUI thread: removes the first entry equal to listener.
    virtual void removeListener(MIDIParamsSourceLifeListener* listener);
    // GUI thread. The first call arms learning and answers false; later
    // calls answer false until a parameter was captured, then hand it out
    // (null when absent), disarm and answer true.
    virtual bool pollLearnedParameter(Parameter** out);
    virtual void cancelLearn();
    virtual bool isLearnSource();

    bool isLearning() const { return learning_ != 0; }

protected:
    explicit MIDIParamsSource(const ModuleShape& shape) : KitModule(shape) {}

    // Render thread, while learning: the captured parameter id (overwrites).
    void capture(std::int32_t id) { learnedParameterId_ = id; }
    bool captured() const { return learnedParameterId_ != -1; }

private:
    std::vector<MIDIParamsSourceLifeListener*> listeners_;
    RelaxedAtomic<std::int32_t> learnedParameterId_{-1};
    RelaxedAtomic<std::uint8_t> learning_{0};
};

// GUI thread: the modules a learn client may offer, in the registry's
// order: every registered learn source that is one now and sits in a group.
std::vector<MIDIParamsSource*> findLearnSources();

} // namespace kestro
