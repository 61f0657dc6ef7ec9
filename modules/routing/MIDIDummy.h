#pragma once

#include "modules/routing/TerminalDummy.h"

namespace kestro {

// One MIDI port copied unchanged (pass-through), or pulled after every
// block when cabled and dropped (terminal).
class MIDIDummy : public TerminalDummy {
public:
    explicit MIDIDummy(bool terminal = false);
    void process() override;

protected:
    bool hasSomethingToPull() override;
};

} // namespace kestro
