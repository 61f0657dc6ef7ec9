#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/module/MIDINoteRoom.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// One MIDI input over sixteen outputs: by channel, by program change (a
// program change below 16 selects the output for what follows, optionally
// closing the notes and pedal left on the old one) or by note (one output
// per sounding note).
//
// Parameter changes that clear state are handed to the render thread; note
// allocations live in fixed tables. A change of mode ends the notes each
// output still carries, since their note-offs would be routed elsewhere.
class MIDISplitter : public KitModule {
public:
    enum ParameterIds : std::int32_t { SplitById = 0, CloseNotesId = 1, CloseSustainId = 2 };
    enum SplitMode : std::int32_t { ByChannel = 0, ByProgramChange = 1, ByNote = 2 };
    static constexpr std::uint32_t kOutputs = 16;

    MIDISplitter();

    void initDSP() override;
    void start() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

private:
    void readSplitMode();
    void routeByProgramChange(const MIDIEvent& e);
    void routeByNote(const MIDIEvent& e);
    void endSoundingNotes();
    // Appends e to the output within the port's room; false when it does not fit.
    bool send(std::uint32_t output, const MIDIEvent& e);

    // Render thread (start and initDSP run with processing held off).
    std::array<std::uint8_t, kOutputs> inUse_{};
    std::array<std::int16_t, 128> noteToOutput_{};   // -1: none
    std::array<std::int16_t, kOutputs> outputToNote_{};  // -1: none
    std::vector<MIDIEvent> pending_;
    std::vector<MIDIEvent> closing_;  // a program change's note-offs, reserved
    bool flushPending_ = false;
    std::uint16_t sustainMask_ = 0;
    std::int32_t currentOutput_ = 0;
    // Room for every key of every channel: a program change ends all the
    // notes the output let through.
    MIDINoteMonitor monitor_{16, 16 * 128};
    // The notes each output let through and has not ended; every event an
    // output takes goes through its room.
    std::array<MIDINoteRoom, kOutputs> sounding_{};
    std::int32_t routedMode_ = ByChannel;             // the mode the last block routed by

    RelaxedAtomic<std::int32_t> splitMode_{ByChannel};
    RelaxedAtomic<bool> closeNotes_{true};
    RelaxedAtomic<bool> closeSustain_{false};
    std::atomic<bool> forgetNotes_{false};
    std::atomic<bool> forgetSustain_{false};
};

} // namespace kestro
