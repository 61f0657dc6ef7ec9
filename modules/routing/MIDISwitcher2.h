#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "modules/routing/SwitcherModule.h"
#include "engine/module/MIDINoteMonitor.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// Sends a MIDI stream to one of N outputs at a time. The output is chosen
// by "Active Output", by a processing-mode parameter set to Processing, or
// by program changes: on the second input ("MIDI to control switcher"), or
// for the 16-output MIDISwitcher inside the stream itself. A switch can
// close the notes and pedal left on the old output; MIDISwitcher2 can
// instead send each Note Off where its Note On went. Every switch publishes
// the output modes over the parameter links.
//
// Parameter changes hand their switch and clearing to the render thread;
// tracked notes live in fixed room.
class MIDISwitcher2 : public SwitcherModule {
public:
    static constexpr std::size_t kTrackedNotes = 256;

    explicit MIDISwitcher2(std::int32_t outputs = 16);

    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

protected:
    // The 16-output, one-input form: program changes in the stream switch.
    struct SingleInput {};
    explicit MIDISwitcher2(SingleInput);

private:
    struct Tracked {
        std::uint8_t channel;
        std::uint8_t note;
        float cents;
        std::int32_t output;
    };

    void closeOn(std::int32_t output, std::int32_t offset);
    void pedalsOffOn(std::int32_t output, std::int32_t offset);
    void switchByProgram(const MIDIEvent& programChange, std::int32_t newOutput);
    void route(const MIDIEvent& e);
    std::int32_t trackedOutput(const MIDIEvent& e);

    const bool singleInput_;
    const std::int32_t closeNotesId_;
    const std::int32_t keepTrackId_;  // -1: none
    const std::int32_t closeSustainId_;

    RelaxedAtomic<bool> closeNotes_{true};
    RelaxedAtomic<bool> keepTrack_{false};
    RelaxedAtomic<bool> closeSustain_{false};
    std::atomic<bool> forgetTracked_{false};
    std::atomic<bool> forgetSustain_{false};

    // Render thread.
    std::int32_t active_ = 0;
    std::int32_t previous_ = 0;
    std::uint64_t lastBlockTime_ = 0;
    std::int32_t lastBlockFrames_ = 0;
    std::uint16_t sustainMask_ = 0;
    MIDINoteMonitor monitor_{16};
    std::vector<Tracked> tracked_;  // sorted by channel, note, cents
};

} // namespace kestro
