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

// Routes its MIDI input to the output channel chosen by key-switch notes:
// "KS Channel n" gives channel n one note; playing it selects the channel,
// and every channel message leaves on the selected channel from then on.
// Key-switch notes are consumed; system messages are dropped. At a switch
// the notes still sounding on the channel left can be closed, its sustain
// pedal released and All Notes Off sent.
//
// A note belongs to one channel at most: choosing it for a second channel
// sets the first one's parameter to "Not Used".
//
// Type identifier "com.kestro.MIDIKeySwitch", display name "MIDI Key Switch".
class MIDIKeySwitch : public KitModule, public MIDINoteMonitor {
public:
    static constexpr std::int32_t kChannels = 16;
    static constexpr std::uint8_t kNotUsed = 128;
    enum ParameterIds : std::int32_t {
        FirstChannelId = 0,
        CloseNotesId = 16,
        CloseSustainId = 17,
        AllNotesOffId = 18,
    };

    MIDIKeySwitch();

    void stop() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    std::uint8_t currentChannel() const { return current_; }
    // The note's channel, or 255 when it selects none.
    std::uint8_t channelOfNote(std::uint8_t note) const { return noteToChannel_[note & 0x7F]; }

private:
    static constexpr std::uint8_t kNone = 255;

    void assignKeySwitch(std::int32_t channel);
    void silenceAfterStop();
    void switchTo(std::uint8_t channel, std::int32_t offset);
    // Each true when the event went out.
    bool write(const MIDIEvent& event);
    bool send(const MIDIEvent& e);
    void writeControl(std::uint8_t channel, std::uint8_t controller, std::int32_t offset);
    // The note-offs of the notes held on channel, at offset.
    void writeCloses(std::int32_t offset, std::uint8_t channel);

    std::atomic<bool> stopPending_{false};
    std::uint8_t current_ = 0;
    std::array<std::atomic<std::uint8_t>, 128> noteToChannel_{};
    std::array<std::atomic<std::uint8_t>, kChannels> channelToNote_{};
    std::uint64_t sustainMask_ = 0;
    std::atomic<bool> clearSustain_{false};
    RelaxedAtomic<bool> closeNotes_{false};
    RelaxedAtomic<bool> closeSustain_{false};
    RelaxedAtomic<bool> allNotesOff_{true};
    // The output's room, with a place kept for the note-off of every note
    // that went out, and the closing note-offs on their way to it; render
    // thread.
    MIDINoteRoom room_;
    std::vector<MIDIEvent> closing_;
};

} // namespace kestro
