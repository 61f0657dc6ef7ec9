/*
 * Turns the tracks a reader has filled into one merged timeline cut into bars, and gives stored
 * events back as MIDI bytes. init takes the longest track as the length, merges the events, makes
 * sure there is a time signature and then divides the length into bars, in that order. It is meant
 * to run once, as the merge adds to mergedTrack without clearing it. Positions and lengths are in
 * quarter notes.
 */
#include "engine/media/MIDIFile.h"

#include "engine/config/Config.h"
#include "engine/media/MediaPool.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kestro {

namespace {
std::string asText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}
} // namespace

void Kmds_note::getBytes(std::uint8_t& status, std::uint8_t& data1, std::uint8_t& data2) const {
    // The channel, 0 to 15, fills the low four bits: channel 2 gives 0x92 for on and 0x82 for off.
    status = static_cast<std::uint8_t>(channel | (isOn ? 0x90 : 0x80));
    data1 = static_cast<std::uint8_t>(note & 0xFF);
    // Adding 0.5 before the cut undoes the scaling to 0..1: a stored 64 is about 0.504 and comes
    // back as 64.
    data2 = velocity >= 1.0 ? 127 : static_cast<std::uint8_t>(static_cast<int>(velocity * 127.0 + 0.5));
}

void Kmds_simple::getBytes(std::uint8_t& status, std::uint8_t& d1, std::uint8_t& d2) const {
    status = static_cast<std::uint8_t>(channel | kind);
    d1 = static_cast<std::uint8_t>(data1 & 0xFF);
    d2 = static_cast<std::uint8_t>(data2 & 0xFF);
}

MIDIFile::~MIDIFile() {
    // mergedTrack holds the same pointers, so deleting through it as well would free each event
    // twice.
    for (auto& [index, track] : tracks)
        for (auto& [position, event] : track.events)
            delete event;
}

void MIDIFile::addTimeSignature(double position, double numerator, double denominator) {
    TraceLog::info("ppq:" + asText(position) + " " + asText(numerator) + "/" + asText(denominator));
    const double barLength = numerator * 4.0 / denominator;
    // Written as a negated test so that NaN is refused too. The upper limits keep the casts to 32
    // bits below defined.
    if (!(numerator >= 1.0 && denominator >= 1.0 && std::isfinite(barLength) && barLength > 0.0 &&
          numerator <= 2147483647.0 && denominator <= 2147483647.0)) {
        TraceLog::error("time signature ignored at ppq:" + asText(position));
        return;
    }
    timeSignatures.emplace(position, std::make_pair(static_cast<std::int32_t>(numerator),
                                                    static_cast<std::int32_t>(denominator)));
}

void MIDIFile::init() {
    TraceLog::info("MIDIFile::init numtracks:" + std::to_string(numTracks));
    for (std::uint64_t i = 0; i < numTracks; ++i) {
        Kmds_track& track = tracks[static_cast<std::int32_t>(i)];
        TraceLog::info("ppq of track:" + std::to_string(i) + " : " + asText(track.length));
        if (track.length > length)
            length = track.length;
    }
    TraceLog::info("max ppq:" + asText(length));
    std::int32_t rounding = 0;
    readConfigInt("MIDI.roundMIDIFilesToNextBar", rounding);
    if (rounding != 0) {
        TraceLog::info("MIDI length rounding is enabled.");
        // Goes up in steps of four quarter notes: 9.5 becomes 12, and 8 stays 8.
        length = 4.0 * std::ceil(length / 4.0);
        TraceLog::info("max ppq has become: " + asText(length));
    }
    TraceLog::info("start merge of all tracks--");
    // Tracks go in by rising index and a multimap puts equal keys behind earlier ones, so at one
    // position the lower track's events come first.
    for (auto& [index, track] : tracks)
        for (auto& [position, event] : track.events)
            mergedTrack.events.emplace(position, event);
    TraceLog::info("end merge of all tracks--");
    bars.clear();
    // divideIntoBars reads the first signature without a test, so the map must not be empty.
    if (timeSignatures.empty()) {
        TraceLog::info("no time signatures in file?, creating a 4/4 at ppq = 0");
        addTimeSignature(0.0, 4.0, 4.0);
    }
    divideIntoBars();
}

bool MIDIFile::appendBars(std::int64_t count, double& start, double barLength, std::int32_t num, std::int32_t den,
                          std::int32_t& index) {
    // start and index are references and move on with each bar, so the next call continues where
    // this one ended.
    for (std::int64_t i = 0; i < count; ++i) {
        if (bars.size() >= kMaxBars) {
            TraceLog::errorf("MIDIFile: more than %zu bars, the rest are not made", kMaxBars);
            return false;
        }
        bars.push_back({start, start + barLength, num, den, index});
        start += barLength;
        ++index;
    }
    return true;
}

void MIDIFile::divideIntoBars() {
    auto signature = timeSignatures.begin();
    std::int32_t num = signature->second.first;
    std::int32_t den = signature->second.second;
    double barLength = num * 4.0 / den;
    double start = 0.0;
    std::int32_t count = 0;
    if (length == 0.0) {
        TraceLog::info("0 length MIDI File, faking it to one bar");
        bars.push_back({0.0, 4.0, num, den, 0});
        length = 4.0;
    }
    bool room = true;
    for (++signature; signature != timeSignatures.end() && room; ++signature) {
        // Only whole bars fit before a change, and the new signature counts from the end of the
        // last one: in 4/4 a change at 10 gives two bars and takes over at 8. The cap of 1e9 keeps
        // the cast in range.
        const double whole = std::floor((signature->first - start) / barLength);
        room = appendBars(whole > 0 ? static_cast<std::int64_t>(std::min(whole, 1e9)) : 0, start, barLength, num, den,
                          count);
        num = signature->second.first;
        den = signature->second.second;
        barLength = num * 4.0 / den;
    }
    if (room && start < length) {
        const double x = (length - start) / barLength;
        double n = std::floor(x);
        // A remainder above 0.0001 of a bar gets a bar of its own, while rounding noise does not:
        // 2.5 bars become 3, 2.00005 stay 2.
        if (std::fabs(static_cast<float>(x) - static_cast<float>(n)) > 0.0001f)
            n += 1.0;
        appendBars(static_cast<std::int64_t>(std::min(n, 1e9)), start, barLength, num, den, count);
    }
    numBars = count;
}

bool MIDIFile::getInfo(std::vector<MediaInfoRow>& rows) {
    using namespace media_rows;
    char text[32];
    addText(rows, "File", path);
    addText(rows, "Filename", MediaPool::instance().getShortcutName(path));
    std::snprintf(text, 14, "%zu", static_cast<std::size_t>(numTracks));
    addInteger(rows, "Tracks", static_cast<std::int64_t>(numTracks), text);
    std::snprintf(text, 14, "%zu", static_cast<std::size_t>(numBars));
    addInteger(rows, "Mesures", numBars, text);
    std::snprintf(text, 30, "%f", length);
    addReal(rows, "Beats", length, text);
    if (timeSignatures.size() < 2 && !timeSignatures.empty())
        std::snprintf(text, 30, "%d/%d", static_cast<int>(timeSignatures.begin()->second.first),
                      static_cast<int>(timeSignatures.begin()->second.second));
    else
        std::snprintf(text, 30, "%s", timeSignatures.empty() ? "4/4" : "variable");
    addText(rows, "Time Sig", text);
    double mean = 120.0;
    if (!tempos.empty()) {
        double sum = 0.0;
        // A plain mean over the tempo changes, not weighted by how long each lasts: 100 and 140
        // show as 120.
        for (const auto& [position, bpm] : tempos)
            sum += bpm;
        mean = sum / static_cast<double>(tempos.size());
    }
    std::snprintf(text, 14, "%f", mean);
    addReal(rows, "Mean BPM", mean, text);
    return true;
}

} // namespace kestro
