#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/midi/SysexRecordSource.h"
#include "engine/module/KitModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// Builds a system-exclusive message from its connected "SysEx byte" inputs
// (each clamped to 0..127, in input order, between 0xF0 and 0xF7) at a
// trigger (exactly 1.0) or, with auto-detect, whenever a connected byte
// changes, and keeps the block's messages in its SysEx list for the MIDI
// device outputs that pull it.
//
// Type identifiers "com.kestro.MIDISysExMessageCreator_<N>" (N = 8, 16, 32);
// display name "SysEx Message Creator".
class MIDISysExMessageCreator : public KitModule, public SysexRecordSource {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0, CaptionId = 1 };

    explicit MIDISysExMessageCreator(int dataBytes = 8);

    void updateChannelNames() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;
    // Render thread.
    void process() override;

    // Render thread, after this module was processed: the block's messages,
    // which the MIDI output devices it is wired to send.
    const std::vector<SysexRecord>& sysExList() const { return records_; }
    std::span<const SysexRecord> getSysexRecords() const override { return records_; }
    // Messages a block had no room for (more than one per sample).
    std::uint64_t droppedRecords() const { return dropped_; }
    std::uint32_t dataBytes() const { return dataBytes_; }

private:
    void reserveRecords();
    void appendRecord();

    const std::uint32_t dataBytes_;
    std::array<std::atomic<bool>, 64> connected_{};
    std::array<std::uint8_t, 64> last_{};
    RelaxedAtomic<bool> autoDetect_{true};
    std::vector<SysexRecord> records_;
    std::uint64_t dropped_ = 0;
};

} // namespace kestro
