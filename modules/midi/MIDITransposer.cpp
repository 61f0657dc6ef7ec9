/*
 * Shifts one or two data bytes of a single message kind, with a choice per byte between wrapping
 * and dropping the event. The constructor declares the parameters, readByte copies them into
 * atomics, and process fetches an offset for each byte through offsetFor and applies it. Source
 * decides both where the offsets come from and how the parameter ids are laid out, so the two
 * layouts must not be mixed.
 */
#include "modules/midi/MIDITransposer.h"

namespace kestro {

namespace {
namespace midi_transposer {

// The shifted byte, or -1 when it leaves 0 .. 127 without wrapping. The
// offset lies in -127 .. 127, so one step of 128 always lands in range.
std::int32_t shifted(std::uint8_t byte, std::int32_t offset, bool wrap) {
    // Bit 7 is masked off first, so even an offset of 0 turns a byte of 0x85 into 5.
    std::int32_t s = (byte & 0x7F) + offset;
    if (s >= 0 && s <= 127)
        return s;
    if (!wrap)
        return -1;
    // Examples: 120 + 20 = 140 wraps to 12, and 5 - 10 = -5 wraps to 123.
    return s > 127 ? s - 128 : s + 128;
}

} // namespace midi_transposer
} // namespace

MIDITransposer::MIDITransposer(const ModuleShape& shape, std::uint8_t kind, int bytes, Source source)
    : MIDIModule(shape), kind_(kind), bytes_(bytes), source_(source) {
    // No shift and wrapping on, the same as the declared defaults. Both entries are set even when
    // bytes_ is 1.
    for (int k = 0; k < 2; ++k) {
        offsets_[k] = 0;
        wraps_[k] = 1;
    }
    // The audio variants have no offset parameters, so the wrap flags take ids 0 and 1.
    if (source_ == Source::Audio) {
        declare(wrapId(0), FlagDecl{.name = bytes_ == 2 ? "Wrap Around Number" : "Wrap Around", .value = true});
        if (bytes_ == 2)
            declare(wrapId(1), FlagDecl{.name = "Wrap Around Value", .value = true});
        return;
    }
    // Ids go in pairs: byte 0 has offset 0 and wrap 1, byte 1 has offset 2 and wrap 3.
    for (int k = 0; k < bytes_; ++k) {
        const char* name = bytes_ == 1 ? "Offset" : k == 0 ? "Offset for Number" : "Offset for Value";
        declare(offsetId(k), NumberDecl{.name = name, .value = 0.0, .min = -127.0, .max = 127.0, .step = 1.0,
                                        .precision = 0});
        declare(wrapId(k), FlagDecl{.name = "Wrap Around", .value = true});
    }
}

void MIDITransposer::readByte(int k) {
    // With audio offsets id 0 is a wrap flag, so it must not be read as an offset.
    // parameterChanged makes the same distinction.
    if (source_ == Source::Parameters)
        offsets_[k] = intInRange(offsetId(k), -127, 127);
    wraps_[k] = value<bool>(wrapId(k), true) ? 1 : 0;
}

void MIDITransposer::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    for (int k = 0; k < bytes_; ++k) {
        const bool ownId = id == wrapId(k) || (source_ == Source::Parameters && id == offsetId(k));
        if (id == ParamAllChanged || ownId)
            readByte(k);
    }
}

std::int32_t MIDITransposer::offsetFor(int k, std::int32_t eventOffset) const {
    if (source_ == Source::Parameters)
        return offsets_[k];
    // Audio input k belongs to byte k and is read at the event's own position, so two events in
    // one block can get different offsets.
    return truncatedInRange(audioAt(static_cast<std::uint32_t>(k), eventOffset), -127, 127);
}

void MIDITransposer::process() {
    for (MIDIEvent e : input()) {
        if (kindOf(e) == kind_) {
            std::uint8_t* data[2] = {&e.data1, &e.data2};
            bool dropped = false;
            // Stops at the first byte that leaves the range without wrapping. The whole event is
            // then skipped, and since e is a copy, a first byte already shifted goes nowhere.
            for (int k = 0; k < bytes_ && !dropped; ++k) {
                const std::int32_t s = midi_transposer::shifted(*data[k], offsetFor(k, e.offset), wraps_[k] != 0);
                dropped = s < 0;
                if (!dropped)
                    *data[k] = static_cast<std::uint8_t>(s);
            }
            if (dropped)
                continue;
        }
        send(0, e);
    }
}

} // namespace kestro
