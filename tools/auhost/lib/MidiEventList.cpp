/*
 * Reads and writes lists of MIDI messages as text. parse() strips comments and blank lines, passes
 * each remaining line to parseLine(), which checks the message against its status byte, and sorts
 * the result by frame. It builds a separate list and moves it out at the end, so one bad line
 * rejects the whole text. format() writes lines that parse() reads back to the same messages.
 */
#include "tools/auhost/lib/MidiEventList.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kestro::auhost {

// The length includes the status byte: 90 gives 3, C0 gives 2, F8 gives 1.
std::size_t MidiEventList::expectedLength(std::uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    // E0 to EF were taken above, so this leaves C0 to DF, whose messages carry one data byte.
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF0: return 0;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

namespace {

// Takes one or two digits in either case: "3c" becomes 0x30 | 0x0c = 0x3c. The length limit keeps
// the value within a byte and also refuses a "0x" prefix before two digits.
bool parseHexByte(const std::string& token, std::uint8_t& out) {
    if (token.empty() || token.size() > 2)
        return false;
    unsigned value = 0;
    for (char c : token) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= c - '0';
        else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
        else return false;
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool parseLine(const std::string& line, MidiEvent& event, std::string& why) {
    std::istringstream in(line);
    std::string frameText;
    in >> frameText;
    // The digit test refuses "-1", which stoull would wrap to a huge number. Eighteen digits fit
    // in 64 bits, so stoull cannot throw.
    if (frameText.empty() || frameText.find_first_not_of("0123456789") != std::string::npos ||
        frameText.size() > 18) {
        why = "frame must be a non-negative whole number";
        return false;
    }
    event.frame = std::stoull(frameText);
    std::string token;
    while (in >> token) {
        // The port may stand anywhere after the frame, and the last one given wins. The
        // three-digit limit keeps stoi from overflowing before the comparison with 255.
        if (token.rfind("port=", 0) == 0) {
            const std::string n = token.substr(5);
            if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(n) > 255) {
                why = "bad port: " + token;
                return false;
            }
            event.port = static_cast<std::uint8_t>(std::stoi(n));
            continue;
        }
        std::uint8_t byte;
        if (!parseHexByte(token, byte)) {
            why = "not a hexadecimal byte: " + token;
            return false;
        }
        event.bytes.push_back(byte);
    }
    if (event.bytes.empty()) {
        why = "no bytes";
        return false;
    }
    const std::uint8_t status = event.bytes[0];
    // There is no running status: a line such as "0 3c 64" is refused even when the line before
    // had a status byte.
    if (status < 0x80) {
        why = "first byte is not a status byte";
        return false;
    }
    // Handled apart because its closing F7 would fail the data byte check below and its length is
    // free. A lone F0 is refused here, as its last byte is F0 itself.
    if (status == 0xF0) {
        if (event.bytes.back() != 0xF7) {
            why = "system exclusive message must end with F7";
            return false;
        }
        // Stops one short of the end, since the last byte is the F7 already checked.
        for (std::size_t i = 1; i + 1 < event.bytes.size(); ++i)
            if (event.bytes[i] >= 0x80) {
                why = "status byte inside a system exclusive message";
                return false;
            }
        return true;
    }
    for (std::size_t i = 1; i < event.bytes.size(); ++i)
        if (event.bytes[i] >= 0x80) {
            why = "data byte above 7F";
            return false;
        }
    // "90 3c" has 2 bytes and fails with "status 90 needs 3 bytes".
    if (event.bytes.size() != MidiEventList::expectedLength(status)) {
        char text[48];
        std::snprintf(text, sizeof text, "status %02x needs %zu bytes", status, MidiEventList::expectedLength(status));
        why = text;
        return false;
    }
    return true;
}

} // namespace

bool MidiEventList::parse(std::string_view text, std::vector<MidiEvent>& events, std::string& error) {
    std::vector<MidiEvent> result;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The comment goes first, so a line holding nothing else counts as blank. Such lines still
        // raise the line number, which keeps error messages in step with the file.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        MidiEvent event;
        std::string why;
        if (!parseLine(line, event, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        result.push_back(std::move(event));
    }
    // Messages on the same frame keep their order in the text, so a controller written before a
    // note still comes before it.
    std::stable_sort(result.begin(), result.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    events = std::move(result);
    return true;
}

std::string MidiEventList::format(const std::vector<MidiEvent>& events) {
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char hex[4];
    for (const auto& e : events) {
        out += std::to_string(e.frame);
        for (std::uint8_t b : e.bytes) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            out += hex;
        }
        // Port 0 is left out because parse() assumes it when none is given.
        if (e.port)
            out += " port=" + std::to_string(e.port);
        out += '\n';
    }
    return out;
}

} // namespace kestro::auhost
