/*
 * Turns the three bytes of one MIDI message into text, as a short label or as a line with channel
 * and values. Both functions first sort out status bytes below 0x80, then switch on the upper four
 * bits. The long form goes on to switch on the whole byte for system messages, whose low bits tell
 * the message and not a channel. No state is kept, and the two forms share the note name lookup
 * and the Note Off test, so they agree on both.
 */
#include "modules/monitors/MIDIDescription.h"

#include "engine/midi/NoteNameTable.h"

#include <cstdio>

namespace kestro {

namespace {
namespace midi_description {

// The mask keeps the index within 0 to 127 whatever the byte: 0xBC reads entry 60.
const char* noteName(std::uint8_t data1) { return noteNames[data1 & 127]; }

// A Note On of velocity 0 is a Note Off in both forms.
bool isNoteOff(std::uint8_t status, std::uint8_t data2) {
    const int kind = status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && (data2 & 127) == 0);
}

// System messages with a row of their own in the descriptive form; null for
// the others.
const char* systemName(std::uint8_t status) {
    switch (status) {
    case 0xF6: return "Tune Request";
    case 0xF8: return "Clock";
    case 0xFA: return "Start";
    case 0xFB: return "Continue";
    case 0xFC: return "Stop";
    case 0xFE: return "Active Sense";
    case 0xFF: return "Reset";
    default: return nullptr;
    }
}

} // namespace midi_description
} // namespace

void describeMIDIShort(char* out, std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    namespace md = midi_description;
    const int number = data1 & 127;
    if (status < 0x80) {
        std::snprintf(out, size, "Unknown(%02X)", status);
        return;
    }
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        std::snprintf(out, size, md::isNoteOff(status, data2) ? "Note Off(%s)" : "Note On (%s)", md::noteName(data1));
        return;
    case 0xA0: std::snprintf(out, size, "Aftertouch(%d)", number); return;
    case 0xB0: std::snprintf(out, size, "CC(%d)", number); return;
    case 0xC0: std::snprintf(out, size, "Program(%d)", number); return;
    case 0xD0: std::snprintf(out, size, "Channel Pressure"); return;
    case 0xE0: std::snprintf(out, size, "Pitch Bend"); return;
    // Only 0xF0 to 0xFF get this far, so Clock (0xF8) also reads "Misc Sysex" in this form.
    default: std::snprintf(out, size, "Misc Sysex"); return;
    }
}

void describeMIDI(char* out, std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    namespace md = midi_description;
    const int channel = (status & 15) + 1;
    const int number = data1 & 127;
    const int value = data2 & 127;
    // Data 2 holds the upper seven bits: data 1 of 0 with data 2 of 64 gives 8192, the pitch bend
    // centre.
    const int wide = data2 * 128 + data1;
    if (status < 0x80) {
        std::snprintf(out, size, "Unknown status %02X", status);
        return;
    }
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        std::snprintf(out, size, md::isNoteOff(status, data2) ? "Chn: %2d Note Off(%3d - %4s): %3d"
                                                               : "Chn: %2d Note On (%3d - %4s): %3d",
                      channel, number, md::noteName(data1), value);
        return;
    case 0xA0:
        std::snprintf(out, size, "Chn: %2d Aftertouch(%3d - %4s): %3d", channel, number, md::noteName(data1), value);
        return;
    case 0xB0: std::snprintf(out, size, "Chn: %2d CC(%3d): %3d", channel, number, value); return;
    case 0xC0: std::snprintf(out, size, "Chn: %2d Program(%3d)", channel, number); return;
    // Channel Pressure has a single data byte, so its amount is data 1 (number), not data 2.
    case 0xD0: std::snprintf(out, size, "Chn: %2d Channel Pressure: %3d", channel, number); return;
    case 0xE0: {
        // Centred in single precision and truncated, so 8192 reads 0 and
        // both ends read -8191 and 8191.
        const int bend = static_cast<int>(static_cast<float>(wide) - 8191.5f);
        std::snprintf(out, size, "Chn: %2d Pitch Bend: %4d", channel, bend);
        return;
    }
    default: break;
    }
    // Only system messages leave the switch above without returning; these three carry data, the
    // rest are just named.
    switch (status) {
    case 0xF1: std::snprintf(out, size, "MTC Qtr Frame: %3d", data1); return;
    case 0xF2: std::snprintf(out, size, "Song Position Ptr: %5d", wide); return;
    case 0xF3: std::snprintf(out, size, "Song Select: %3d", data1); return;
    default: break;
    }
    // A status without a name is shown in hexadecimal: 0xF0 gives "System F0".
    if (const char* name = md::systemName(status))
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "System %02X", status);
}

} // namespace kestro
