#pragma once

#include "modules/routing/TerminalDummy.h"

#include <cstdint>

namespace kestro {

// N audio channels copied unchanged (pass-through), or pulled after every
// block and dropped (terminal).
class AudioDummy : public TerminalDummy {
public:
    explicit AudioDummy(std::uint32_t channels = 2, bool terminal = false);

    void process() override;
    void processSample() override;

private:
    const std::uint32_t channels_;
};

} // namespace kestro
