#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Adds an offset (−127 .. 127) to data byte 1 and, for two-byte kinds, data
// byte 2 of the events of one kind; every other event passes unchanged. A
// sum outside 0 .. 127 wraps by 128 when the byte's "Wrap Around" is on and
// drops the event when it is off. The offsets come from parameters or, in
// the basic variants, from audio inputs at each event's offset.
class MIDITransposer : public MIDIModule {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

protected:
    enum class Source { Parameters, Audio };

    // GUI thread. kind: the status high nibble shifted (0xA0, 0xB0, 0xC0);
    // bytes: 1 or 2.
    MIDITransposer(const ModuleShape& shape, std::uint8_t kind, int bytes, Source source);

private:
    // Parameter ids of byte k.
    std::int32_t offsetId(int k) const { return 2 * k; }
    std::int32_t wrapId(int k) const { return source_ == Source::Audio ? k : 2 * k + 1; }
    void readByte(int k);
    std::int32_t offsetFor(int k, std::int32_t eventOffset) const;

    const std::uint8_t kind_;
    const int bytes_;
    const Source source_;
    RelaxedAtomic<std::int32_t> offsets_[2];
    RelaxedAtomic<std::uint8_t> wraps_[2];
};

} // namespace kestro
