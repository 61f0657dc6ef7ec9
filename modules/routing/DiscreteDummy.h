#pragma once

#include "modules/routing/TerminalDummy.h"

namespace kestro {

#if VORBEL_HAS_DISCRETE
// One discrete port copied unchanged (pass-through), or pulled after every
// block when cabled and dropped (terminal). Only the build with the
// discrete kind has it.
class DiscreteDummy : public TerminalDummy {
public:
    explicit DiscreteDummy(bool terminal = false);
    void process() override;

protected:
    bool hasSomethingToPull() override;
};
#endif

} // namespace kestro
