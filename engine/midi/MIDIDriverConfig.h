#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// What the start-up tells the MIDI driver before its first use: the name
// other programs see the process under and its own ports.
struct MIDIDriverConfig {
    static constexpr std::int32_t kBaseUniqueId = ('V' << 24) | ('O' << 16) | ('R' << 8) | 'A';

    std::string clientName;
    std::vector<std::string> inputNames;   // ports others send into
    std::vector<std::string> outputNames;  // ports the system sends out of
    std::int32_t baseUniqueId = 0;

    // The plug-in's form: "<process> - Kestro Vorbel AU" (without the
    // process part when it is empty) and, for count >= 1, count ports each
    // way named "Vorbel AU " and the number in two places.
    static MIDIDriverConfig standard(const std::string& processName, std::int32_t count);
};

} // namespace kestro
