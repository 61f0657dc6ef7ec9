/*
 * Turns control changes into edits of 16384 parameters, one for each 14-bit number. decode walks a
 * block's events and stores the two selection bytes, select turns them into current_, and data
 * entry, increment and decrement then act on current_. These fields outlive the block, so a
 * selection made in one block steers data that arrives in a later one. The two classes at the end
 * supply only their shape, controller pair and name format.
 */
#include "modules/midiconv/MIDIParameterNumberToParams.h"

#include "modules/midiconv/NoteRules.h"

#include <cstdio>

namespace kestro {

namespace {
namespace parameter_numbers {
constexpr std::uint8_t kDataEntry = 6;
constexpr std::uint8_t kDataEntryLow = 38;
constexpr std::uint8_t kIncrement = 96;
constexpr std::uint8_t kDecrement = 97;
// This equals 16383, the last declared number, so that parameter exists but select never makes it
// current.
constexpr std::int32_t kNull = 127 * 128 + 127;
bool isCC(const MIDIEvent& e, std::uint8_t controller) {
    return note_rules::kindOf(e) == note_rules::kControlChange && note_rules::low7(e.data1) == controller;
}
} // namespace parameter_numbers
} // namespace

MIDIParameterNumberToParams::MIDIParameterNumberToParams(const ModuleShape& shape, bool passthrough,
                                                         std::uint8_t high, std::uint8_t low, const char* nameFormat)
    : MIDIParamsModule(shape, passthrough), high_(high), low_(low) {
    for (std::int32_t n = 0; n < kNumbers; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, nameFormat, n);
        if (Parameter* p = declare(n, NumberDecl{.name = name, .precision = 0, .gui = GuiNone}))
            p->setSaveable(false);
    }
    declare(kValuesAre7BitId, FlagDecl{.name = "Values are 7bit", .value = false});
}

void MIDIParameterNumberToParams::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIParamsModule::parameterChanged(id, parameter);
    // ParamAllChanged stands for a change of every parameter at once, so the flag is read again
    // then too.
    if (id == kValuesAre7BitId || id == ParamAllChanged)
        valuesAre7Bit_ = value<bool>(kValuesAre7BitId, false) ? 1 : 0;
}

void MIDIParameterNumberToParams::select() {
    // High 1 and low 5 give 1 * 128 + 5 = 133.
    const std::int32_t n = highValue_ * 128 + lowValue_;
    // 127/127 is the null number senders close an edit with: data entry
    // after it reaches nothing, and a learn keeps the number edited before.
    if (n == parameter_numbers::kNull) {
        current_ = nullptr;
        return;
    }
    current_ = getParameter(n);
    // A learn captures at selection, without waiting for data entry, and a later selection
    // overwrites it.
    if (isLearning())
        capture(n);
}

void MIDIParameterNumberToParams::decode(const std::vector<MIDIEvent>& events) {
    using namespace parameter_numbers;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const MIDIEvent& e = events[k];
        if (note_rules::kindOf(e) != note_rules::kControlChange)
            continue;
        // Pairs are recognised only when adjacent and in the same block; a pair split across
        // blocks is handled as two single messages.
        const MIDIEvent* next = k + 1 < events.size() ? &events[k + 1] : nullptr;
        const std::uint8_t n = note_rules::low7(e.data1), v = note_rules::low7(e.data2);
        if (n == low_ || n == high_) {
            (n == low_ ? lowValue_ : highValue_) = v;
            // The two halves may come in either order. Taking both before select avoids passing
            // through a number made of one new and one old half, which a learn could capture.
            const std::uint8_t partner = n == low_ ? high_ : low_;
            if (next && isCC(*next, partner)) {
                (partner == low_ ? lowValue_ : highValue_) = note_rules::low7(next->data2);
                ++k;
            }
            select();
        } else if (n == kDataEntry) {
            // Multiplying by 129 repeats the seven bits in the low part, so 127 gives 16383, the
            // full range; 127 * 128 gives only 16256.
            std::int32_t entry = valuesAre7Bit_ ? v * 129 : v * 128;
            // A low part that follows directly wins over the 7-bit option. A controller 38 met on
            // its own matches no branch and changes nothing.
            if (next && isCC(*next, kDataEntryLow)) {
                entry = v * 128 + note_rules::low7(next->data2);
                ++k;
            }
            // current_ is null before the first selection and after the null number; setAndFire
            // then does nothing.
            setAndFire(current_, entry * note_rules::kInv16383);
        } else if ((n == kIncrement || n == kDecrement) && current_ && v > 0) {
            if (n == kIncrement)
                fireIncrement(current_, v);
            else
                fireDecrement(current_, v);
        }
    }
}

MIDIRPNToParams::MIDIRPNToParams(bool passthrough)
    : MIDIParameterNumberToParams({.typeId = "com.kestro.MIDIRPNToParams", .typeName = "RPN To Params",
                                   .ports = {.midiIn = 1}},
                                  passthrough, 101, 100, "RPN_%05d") {}

MIDINRPNToParams::MIDINRPNToParams(bool passthrough)
    : MIDIParameterNumberToParams({.typeId = "com.kestro.MIDINRPNToParams", .typeName = "NRPN To Params",
                                   .ports = {.midiIn = 1}, .guiState = 2},
                                  passthrough, 99, 98, "NRPN_%05d") {}

} // namespace kestro
