#pragma once

#include "modules/envelopes/Envelope.h"

namespace kestro {

// "Synced Graphical Envelope": the triggered graphical envelope with x in
// quarter notes at "Speed" 1, running only while its sync source plays;
// otherwise both outputs are silent and the run waits where it stopped.
class EnvelopeSynced : public Envelope {
public:
    // GUI thread.
    EnvelopeSynced();
    // Render thread.
    void process() override;
};

} // namespace kestro
