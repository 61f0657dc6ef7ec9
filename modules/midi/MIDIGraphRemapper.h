#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Passes every event with the value byte (data 2) of some events mapped
// through a 128-entry curve, entry i being parameter i (identity by
// default). Values of 128 and more have no entry and pass unchanged.
class MIDIGraphRemapper : public MIDIModule {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

protected:
    // GUI thread. entryFormat names entry i ("Value %3d"); zeroAsOne stores a
    // 0 entry as 1, so a note-on velocity never becomes 0.
    MIDIGraphRemapper(const ModuleShape& shape, const char* entryFormat, bool zeroAsOne);

    // Render thread: data 2 of e goes through the curve.
    virtual bool maps(const MIDIEvent& e) const = 0;

private:
    void readEntry(std::int32_t id);

    const bool zeroAsOne_;
    RelaxedAtomic<std::uint8_t> table_[128];
};

} // namespace kestro
