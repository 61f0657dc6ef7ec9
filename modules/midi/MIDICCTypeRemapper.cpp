/*
 * Translates controller values by way of a direction and a magnitude: decode reads the incoming
 * encoding into a Change, process applies it to the tracked value, and encode writes the outgoing
 * one. The tracked value is shared with parameterChanged, which records an outside edit as a
 * previous and a current value for process to send before the block's own events.
 */
#include "modules/midi/MIDICCTypeRemapper.h"

#include <algorithm>
#include <cstdlib>

namespace kestro {

namespace {
namespace cc_type_remapper {

const std::vector<std::string> kEncodings = {"Absolute (7 bit)", "Relative (2nd complement)",
                                             "Relative (binary offset)", "Relative (MSB)"};

} // namespace cc_type_remapper
} // namespace

MIDICCTypeRemapper::MIDICCTypeRemapper()
    : MIDIModule({.typeId = "com.kestro.MIDICCTypeRemapper", .typeName = "CC Type Remapper",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    declareChoices(FromId, "Remap Type From", cc_type_remapper::kEncodings, 0.0, nullptr);
    declareChoices(ToId, "Remap Type To", cc_type_remapper::kEncodings, 0.0, nullptr);
    declare(CurrentValueId, NumberDecl{.name = "Current Value", .value = 0.0, .min = 0.0, .max = 127.0,
                                       .step = 0.01, .precision = 0, .gui = GuiTextBox});
}

void MIDICCTypeRemapper::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == FromId || id == ParamAllChanged)
        from_ = intInRange(FromId, Absolute, SignBit);
    if (id == ToId || id == ParamAllChanged)
        to_ = intInRange(ToId, Absolute, SignBit);
    // Loading all parameters sets the tracked value without marking it pending, so that alone
    // sends nothing.
    if (id == ParamAllChanged)
        current_ = intInRange(CurrentValueId, 0, 127);
    if (id == CurrentValueId) {
        // The old value must be saved before it is overwritten, since the step to send is the
        // difference of the two.
        previous_ = static_cast<std::int32_t>(current_);
        current_ = intInRange(CurrentValueId, 0, 127);
        pending_ = 1;
    }
}

// Only the absolute encoding needs the tracked value: with 40 tracked, 50 means up 10. The others
// carry the step themselves: 126 in 2nd complement is down 2, and 61 in binary offset is down 3.
MIDICCTypeRemapper::Change MIDICCTypeRemapper::decode(std::int32_t encoding, std::int32_t v, std::int32_t current) {
    switch (encoding) {
    case TwosComplement: return v > 63 ? Change{false, 128 - v} : Change{true, v};
    case BinaryOffset: return v >= 65 ? Change{true, v - 64} : Change{false, 64 - v};
    case SignBit: return v > 64 ? Change{false, v - 64} : Change{true, v};
    default: return {v > current, std::abs(v - current)};
    }
}

// The relative encodings hold 63 at most each way.
std::uint8_t MIDICCTypeRemapper::encode(std::int32_t encoding, Change change, std::int32_t current) {
    const std::int32_t m = std::min(change.magnitude, 63);
    switch (encoding) {
    // A downward step of 0 must give 0, because 128 - 0 would not fit a 7-bit data byte.
    case TwosComplement: return static_cast<std::uint8_t>(change.up ? m : (m == 0 ? 0 : 128 - m));
    case BinaryOffset: return static_cast<std::uint8_t>(change.up ? 64 + m : 64 - m);
    case SignBit: return static_cast<std::uint8_t>(change.up ? m : 64 + m);
    default: return static_cast<std::uint8_t>(current);
    }
}

void MIDICCTypeRemapper::reportCurrentValue() {
    if (Parameter* p = getParameter(CurrentValueId)) {
        setParameter(p, static_cast<std::int32_t>(current_));
        fireParameterUpdate(p, false);
    }
}

void MIDICCTypeRemapper::process() {
    const std::int32_t from = from_;
    const std::int32_t to = to_;
    if (pending_) {
        pending_ = 0;
        // Until a controller has arrived there is no number or channel to send on, so the edit is
        // dropped.
        if (remembered_.status != 0) {
            const std::int32_t current = current_;
            const std::int32_t previous = previous_;
            MIDIEvent e = remembered_;
            // The remembered offset belongs to the block the controller arrived in.
            e.offset = 0;
            e.data2 = encode(to, {current > previous, std::abs(current - previous)}, current);
            send(0, e);
        }
    }
    for (MIDIEvent e : input()) {
        if (kindOf(e) != 0xB0)
            continue;
        remembered_ = e;
        const std::int32_t v = e.data2 & 0x7F;
        std::int32_t current = current_;
        // Decoding comes before the tracked value is updated, or an absolute input would always
        // yield a step of 0.
        const Change change = decode(from, v, current);
        if (from == Absolute) {
            current = v;
        } else {
            // A step that would leave 0 .. 127 does not move the tracked value, not even to the
            // limit: at 126, up 5 stays at 126.
            const std::int32_t moved = current + (change.up ? change.magnitude : -change.magnitude);
            if (moved >= 0 && moved <= 127)
                current = moved;
        }
        current_ = current;
        reportCurrentValue();
        // Equal encodings pass the incoming value through, so a 2nd complement 64 (down 64) is not
        // cut to 63 by encode.
        if (to == Absolute)
            e.data2 = static_cast<std::uint8_t>(current);
        else if (to == from)
            e.data2 = static_cast<std::uint8_t>(v);
        else
            e.data2 = encode(to, change, current);
        send(0, e);
    }
}

} // namespace kestro
