/*
 * Shows the latest MIDI message as the module's name. On the render thread, show forwards the
 * events and packs a changed message and the chosen form into one integer; on the main thread,
 * takeName unpacks it and writes the text. Packing keeps the three bytes and the form together, so
 * a reader cannot mix two messages.
 */
#include "modules/monitors/MIDIValueDisplay.h"

#include "modules/monitors/MIDIDescription.h"

#include <cstdio>

namespace kestro {

namespace {
namespace midi_value_display {

constexpr std::uint32_t kUserFriendlyBit = 1u << 24;

ModuleShape shape(bool terminal) {
    return {.typeId = terminal ? "com.kestro.MIDI.ValueDisplay.Terminal" : "com.kestro.MIDI.ValueDisplay",
            .typeName = "MIDI Value Display",
            .ports = {.midiIn = 1, .midiOut = terminal ? 0u : 1u},
            .capabilitiesOff = CapRandomize | CapPresets};
}

} // namespace midi_value_display
} // namespace

MIDIValueDisplay::MIDIValueDisplay(int terminal)
    : ValueDisplay(midi_value_display::shape(terminal == 1), terminal == 1, {ParamMode, ParamOpenUI}) {
    declare(UserFriendlyId, FlagDecl{.name = "User-friendly display", .exported = false});
}

// Copies the flag into an atomic for show to read on the render thread. ParamAllChanged counts as
// well, since it can include this flag.
void MIDIValueDisplay::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == UserFriendlyId || id == ParamAllChanged)
        userFriendly_.store(value(UserFriendlyId, false), std::memory_order_relaxed);
}

void MIDIValueDisplay::show() {
    bool changed = false;
    for (const MIDIEvent& event : midiIn[EventsIn]) {
        // The comparison runs on across blocks, so a message repeated in later blocks does not
        // publish again.
        if (event.status != last_[0] || event.data1 != last_[1] || event.data2 != last_[2]) {
            last_[0] = event.status;
            last_[1] = event.data1;
            last_[2] = event.data2;
            changed = true;
        }
        if (midiOutCount > 0)
            midiOut[EventsOut].push_back(event);
    }
    if (!changed)
        return;
    // The form is fixed at publishing, so switching the flag shows with the next changed message.
    const bool friendly = userFriendly_.load(std::memory_order_relaxed);
    // 90 3C 64 packs to 0x00643C90, or 0x01643C90 in the user-friendly form.
    latest_.publish(static_cast<std::uint32_t>(last_[0]) | static_cast<std::uint32_t>(last_[1]) << 8 |
                    static_cast<std::uint32_t>(last_[2]) << 16 | (friendly ? midi_value_display::kUserFriendlyBit : 0));
}

bool MIDIValueDisplay::takeName(std::string& name) {
    std::uint32_t packed = 0;
    if (!latest_.take(packed))
        return false;
    const auto status = static_cast<std::uint8_t>(packed);
    const auto data1 = static_cast<std::uint8_t>(packed >> 8);
    const auto data2 = static_cast<std::uint8_t>(packed >> 16);
    char text[512];
    if (packed & midi_value_display::kUserFriendlyBit)
        describeMIDI(text, sizeof text, status, data1, data2);
    else
        std::snprintf(text, sizeof text, "%x - %x - %x", status, data1, data2);
    name = text;
    return true;
}

} // namespace kestro
