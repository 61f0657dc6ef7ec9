/*
 * Looks the status byte up in a fixed table and hands the row position to the base class as the
 * switch number. The switch names are built from the same table, so names and numbers stay in step
 * when a row is added or moved.
 */
#include "modules/midi/MIDIMiscSysexFilter.h"

#include <cstdint>

namespace kestro {

namespace {
namespace misc_sysex_filter {

struct SystemSwitch {
    const char* name;
    std::uint8_t status;
};

// 0xF0 and 0xF7, which begin and end a system exclusive message, have no row and are rejected.
constexpr SystemSwitch kSwitches[] = {
    {"MTC Quarter Frame", 0xF1}, {"Song Position", 0xF2}, {"Song Select", 0xF3}, {"Tune Request", 0xF6},
    {"Clock", 0xF8},             {"Start", 0xFA},         {"Continue", 0xFB},    {"Stop", 0xFC},
    {"Active Sensing", 0xFE},    {"Reset", 0xFF},         {"0xF4", 0xF4},        {"0xF5", 0xF5},
    {"0xF9", 0xF9},              {"0xFD", 0xFD},
};

std::vector<std::string> switchNames() {
    std::vector<std::string> names;
    for (const SystemSwitch& s : kSwitches)
        names.emplace_back(s.name);
    return names;
}

} // namespace misc_sysex_filter
} // namespace

MIDIMiscSysexFilter::MIDIMiscSysexFilter()
    : MIDISwitchFilter({.typeId = "com.kestro.MIDIMiscSysexFilter", .typeName = "Misc Sysex Filter",
                        .ports = {.midiIn = 1, .midiOut = 2}, .outputNames = kFilterOutputNames},
                       misc_sysex_filter::switchNames(), true, nullptr) {}

int MIDIMiscSysexFilter::switchFor(const MIDIEvent& e) const {
    int index = 0;
    for (const misc_sysex_filter::SystemSwitch& s : misc_sysex_filter::kSwitches) {
        // The whole byte is compared, since the low four bits of a system message tell its type
        // and not a channel: 0xF3 gives 2.
        if (s.status == e.status)
            return index;
        ++index;
    }
    return Reject;
}

} // namespace kestro
