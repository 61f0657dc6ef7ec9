/*
 * Moves step data between the grid, the play list and the text attributes of a module. Saving
 * copies the grid bytes out, packs them, turns them into base64 and sets the attributes anew.
 * Loading runs the other way in a fixed order: sequences, channel choices, play-list fields, then
 * event lines, because the lines are counted against the size the fields have set. Blocks are
 * decoded and measured in local buffers first, so a refused one does not reach the grid. Sums are
 * compared after the data is stored, and a mismatch is only logged.
 */
#include "modules/stepseq/StepSequenceStorage.h"

#include "engine/module/Vorbel.h"
#include "engine/util/Base64.h"
#include "engine/util/StringUtils.h"
#include "modules/stepseq/PlayList.h"
#include "modules/stepseq/StepGrid.h"
#include "platform/log/TraceLog.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace kestro {

namespace {
namespace step_storage {

// These keys are shared by save and the loaders and stand in saved layouts: with one renamed, the
// value in an older layout would no longer be found.
constexpr const char* kSequences = "sequences";
constexpr const char* kCompressed = "sequencesCompressed";
constexpr const char* kCompressedSize = "sequencesCompressedSize";
constexpr const char* kSequencesSum = "sequencesSum";
constexpr const char* kSeqsPlaying = "seqsPlaying";
constexpr const char* kSeqsPlayingSum = "seqsPlayingSum";
constexpr const char* kStart = "playListStartEvent";
constexpr const char* kEnd = "playListEndEvent";
constexpr const char* kSize = "playListSize";
constexpr const char* kDefaultBPM = "defaultBPM";
constexpr const char* kDefaultSteps = "defaultNumSteps";
constexpr const char* kPlayList = "playList";

// A base64 text with its timing logged as the layout saver always did.
std::int64_t encodeTimed(const void* bytes, std::size_t length, std::string& text, const char* what) {
    // A steady clock, so a change of the system time during the encoding cannot distort the
    // figure.
    const auto begin = std::chrono::steady_clock::now();
    const std::int64_t sum = base64Encode(bytes, length, text);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    TraceLog::info(std::string("Encoding ") + what + " took " + std::to_string(took.count()) + " seconds");
    return sum;
}

// A whole decimal number of the given range, or nothing.
std::optional<long long> parseInteger(const std::string& text, long long min, long long max) {
    if (text.empty())
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be used up: "12x" stops at the x and is refused, where leadingInteger
    // would give 12.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

// The leading decimal number of a field, 0 without digits.
long long leadingInteger(const std::string& text) {
    // A number too large for long long comes back as the nearest limit, so callers pass the result
    // through a range check.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Without a stored sum there is nothing to compare and no error. A stored sum that is no whole
// number counts as a mismatch. Either way the loaded data stays, as this only logs.
void checksum(Vorbel& module, const char* key, std::int64_t sum, const char* failure) {
    if (!module.hasAttribute(key))
        return;
    const std::optional<long long> stored =
        parseInteger(module.getAttribute(key), std::numeric_limits<long long>::min(),
                     std::numeric_limits<long long>::max());
    if (!stored || *stored != sum)
        TraceLog::error(failure);
}

// An attribute's base64 bytes with their count and sum; nothing, with the
// decoding error line, when the text is not base64.
struct Decoded {
    std::vector<std::uint8_t> bytes;
    // The loaders go by this count, not by the size of the vector, when they check and copy.
    std::size_t count = 0;
    std::int64_t sum = 0;
};

std::optional<Decoded> decodeAttribute(Vorbel& module, const char* key) {
    Decoded d;
    if (base64Decode(module.getAttribute(key), d.count, d.sum, d.bytes))
        return d;
    TraceLog::error(std::string("ERROR! Unhandled exception in ") + key + " decoding!");
    return std::nullopt;
}

// An empty result is kept apart from a valid 0, so callers can leave a setting as it was when the
// text is unusable. Accepts 0 to 4294967295.
std::optional<std::uint32_t> unsignedAttribute(Vorbel& module, const char* key) {
    const std::string& text = module.getAttribute(key);
    const std::optional<long long> v = parseInteger(text, 0, std::numeric_limits<std::uint32_t>::max());
    if (!v) {
        TraceLog::error(std::string("MIDIStepSequencer::postLoad ") + key + " is not a count: \"" + text + "\"");
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

// A tempo as text that reads back as the same float: the usual form, and
// when its six decimals fall short (tempos typed with more), as few more
// decimals as it takes, still with '.'.
std::string tempoText(float bpm) {
    std::string text;
    KDoubleToString(text, true, bpm);
    // Compared as float, since the text need only lead back to the nearest float, not to the same
    // double.
    const auto readsBack = [&] {
        double x = 0.0;
        return KStringToDouble(text.c_str(), x) && static_cast<float>(x) == bpm;
    };
    // From 16 up, neighbouring floats lie at least 0.0000019 apart and six decimals tell them
    // apart; smaller tempos may need more. Infinity and NaN are left in the first form, as NaN
    // equals nothing and would run through all the tries.
    for (int decimals = 7; decimals <= 17 && std::isfinite(bpm) && !readsBack(); ++decimals) {
        char buffer[80];
        const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(bpm));
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
            break;
        text.assign(buffer, static_cast<std::size_t>(n));
        // snprintf follows the locale and may write a decimal comma, which in a play-list line
        // would split the tempo into two fields.
        for (char& c : text)
            if (c == ',')
                c = '.';
    }
    return text;
}

} // namespace step_storage
} // namespace

std::string StepSequenceStorage::playListLine(const PlayList& playList, unsigned index) {
    // Works on one loaded set of values. The sequences take fields 0 to 15, the tempo 16 and the
    // step count 17, the positions loadPlayListLines reads.
    const PlayListEvent::Values e = playList.event(index).load();
    std::string line;
    for (std::int32_t s : e.channelSequences)
        line += std::to_string(s) + ",";
    return line + step_storage::tempoText(e.bpm) + "," + std::to_string(e.numSteps);
}

void StepSequenceStorage::save(const StepGrid& grid, const PlayList& playList, Vorbel& module) {
    using namespace step_storage;
    std::vector<std::uint8_t> raw(StepGrid::kUserBytes);
    grid.copyUserBytes(raw.data());
    // The worst-case size, so compress cannot run out of room. The call then replaces it with the
    // bytes really produced, and only those are encoded and stated.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    const int result = compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    if (result != Z_OK) {
        TraceLog::error("MIDIStepSequencer::preSave() compress error:" + std::to_string(result));
        packedSize = 0;
    }
    std::string sequences;
    const std::int64_t sequencesSum = encodeTimed(packed.data(), packedSize, sequences, "sequences");
    std::uint8_t playing[StepGrid::kSeqsPlayingBytes];
    grid.copySeqsPlayingBytes(playing);
    // A silent channel (64) makes the reader take the block for the other
    // byte order and turn every choice round: such a block is written in
    // that order, which the reader turns back exactly.
    std::int32_t choices[StepGrid::kChannels];
    std::memcpy(choices, playing, sizeof choices);
    if (std::any_of(std::begin(choices), std::end(choices),
                    [](std::int32_t v) { return static_cast<std::uint32_t>(v) >= 64u; })) {
        // For example 64 (0x00000040) is written as 0x40000000 and 5 as 0x05000000. The reader
        // finds a value of 64 or more and turns all sixteen back.
        for (std::int32_t& v : choices)
            v = StepGrid::swapped(v);
        std::memcpy(playing, choices, sizeof choices);
    }
    std::string seqsPlaying;
    const std::int64_t playingSum = encodeTimed(playing, sizeof playing, seqsPlaying, "seqsPlaying");

    module.setAttribute(kSequences, sequences);
    module.setAttribute(kCompressed, "yes");
    module.setAttribute(kCompressedSize, std::to_string(packedSize));
    module.setAttribute(kSequencesSum, std::to_string(sequencesSum));
    module.setAttribute(kSeqsPlaying, seqsPlaying);
    module.setAttribute(kSeqsPlayingSum, std::to_string(playingSum));
    module.setAttribute(kStart, std::to_string(playList.startEvent()));
    module.setAttribute(kEnd, std::to_string(playList.endEvent()));
    // Read once, so that the stated size and the number of lines written agree.
    const std::uint32_t size = playList.size();
    module.setAttribute(kSize, std::to_string(size));
    module.setAttribute(kDefaultBPM, tempoText(playList.defaultBPM()));
    module.setAttribute(kDefaultSteps, std::to_string(playList.defaultNumSteps()));
    std::string lines;
    for (std::uint32_t i = 0; i < size; ++i)
        lines += playListLine(playList, i) + "\n";
    module.setAttribute(kPlayList, lines);
}

void StepSequenceStorage::loadSequences(StepGrid& grid, Vorbel& module) {
    using namespace step_storage;
    std::optional<Decoded> blob = decodeAttribute(module, kSequences);
    if (!blob)
        return;
    const std::vector<std::uint8_t>& decoded = blob->bytes;
    const std::size_t count = blob->count;
    const std::int64_t sum = blob->sum;
    const bool compressed = module.hasAttribute(kCompressed) && module.getAttribute(kCompressed) == "yes";
    if (compressed) {
        const std::optional<std::uint32_t> stated = unsignedAttribute(module, kCompressedSize);
        if (!stated)
            return;
        // Only a surplus is refused here; a block shorter than stated goes on to uncompress, which
        // judges whether it is complete.
        if (count > *stated) {
            TraceLog::error("MIDIStepSequencer::postLoad sequences: " + std::to_string(count) +
                            " compressed bytes, more than the stated " + std::to_string(*stated) + "; not loaded");
            return;
        }
        std::vector<std::uint8_t> raw(StepGrid::kUserBytes);
        // Goes in as the room available and comes out as the bytes unpacked. Unpacking into a
        // buffer of its own keeps a block that fails half way out of the grid.
        uLongf rawSize = static_cast<uLongf>(raw.size());
        const int result = uncompress(raw.data(), &rawSize, decoded.data(), static_cast<uLong>(count));
        if (result != Z_OK) {
            // Z_BUF_ERROR: more than 64 sequences, or cut short; Z_DATA_ERROR: damaged.
            TraceLog::error("MIDIStepSequencer::postLoad sequences uncompress error:" + std::to_string(result) +
                            "; not loaded");
            return;
        }
        grid.writeUserBytes(raw.data(), rawSize);
    } else {
        if (count > StepGrid::kUserBytes) {
            TraceLog::error("MIDIStepSequencer::postLoad sequences: " + std::to_string(count) +
                            " bytes, more than the 262144 of 64 sequences; not loaded");
            return;
        }
        grid.writeUserBytes(decoded.data(), count);
    }
    checksum(module, kSequencesSum, sum, "ERROR! Checksum failed on sequences load!");
    // The note flags are derived from the grid bytes, so this has to follow the write. The early
    // returns skip it because they leave the grid as it was.
    grid.rebuildUsedNotes();
}

void StepSequenceStorage::loadSeqsPlaying(StepGrid& grid, Vorbel& module) {
    using namespace step_storage;
    std::optional<Decoded> blob = decodeAttribute(module, kSeqsPlaying);
    if (!blob)
        return;
    const std::vector<std::uint8_t>& decoded = blob->bytes;
    const std::size_t count = blob->count;
    const std::int64_t sum = blob->sum;
    if (count > StepGrid::kSeqsPlayingBytes) {
        TraceLog::error("MIDIStepSequencer::postLoad seqsPlaying: " + std::to_string(count) +
                        " bytes, more than 64; not loaded");
        return;
    }
    std::uint8_t bytes[StepGrid::kSeqsPlayingBytes];
    // Starts from the present choices, so a block of fewer than 64 bytes overwrites only the
    // front: four bytes per channel, 8 bytes for the first two.
    grid.copySeqsPlayingBytes(bytes);
    // An empty vector may hand out a null pointer, which memcpy does not allow even for zero
    // bytes.
    if (count > 0)
        std::memcpy(bytes, decoded.data(), count);
    std::int32_t values[StepGrid::kChannels];
    std::memcpy(values, bytes, sizeof values);
    bool otherOrder = false;
    // 64 itself counts as a sign of the other order, unlike in StepSequenceFile::read, because
    // save writes blocks with a silent channel turned round. This limit and the one in save must
    // change together. The cast makes negative values count as large.
    for (std::int32_t v : values)
        otherOrder = otherOrder || static_cast<std::uint32_t>(v) >= 64u;
    if (otherOrder) {
        TraceLog::info("MIDIStepSequencer::postLoad: seqsPlaying is in the other byte order; inverting it");
        for (std::int32_t& v : values)
            v = StepGrid::swapped(v);
    }
    grid.setSeqsPlaying(values);
    checksum(module, kSeqsPlayingSum, sum, "ERROR! Checksum failed on seqsPlaying load!");
}

// Each field is taken on its own: one that is absent leaves the play list's value alone, and so
// does an unusable start, end or size.
void StepSequenceStorage::loadPlayListFields(PlayList& playList, Vorbel& module) {
    using namespace step_storage;
    if (module.hasAttribute(kStart))
        if (const auto v = unsignedAttribute(module, kStart))
            playList.setStartEvent(*v);
    if (module.hasAttribute(kEnd))
        if (const auto v = unsignedAttribute(module, kEnd))
            playList.setEndEvent(*v);
    if (module.hasAttribute(kSize)) {
        const auto v = unsignedAttribute(module, kSize);
        if (v && !playList.resize(*v))
            TraceLog::error("MIDIStepSequencer::postLoad playListSize " + std::to_string(*v) + " is not within 1.." +
                            std::to_string(PlayList::kMaxEvents) + "; the play list keeps " +
                            std::to_string(playList.size()) + " events");
    }
    // Has to wait until start, end and size are all in, since the range is fitted to the size that
    // finally holds, also when the resize was refused.
    playList.fitRange();
    if (module.hasAttribute(kDefaultBPM)) {
        double bpm = 120.0;
        if (!KStringToDouble(module.getAttribute(kDefaultBPM).c_str(), bpm)) {
            TraceLog::error("Vorbel MIDI SEquencer default bpm read error!!");
            // Set again so that nothing a failed conversion may have left in the variable is used.
            bpm = 120.0;
        }
        playList.setDefaultBPM(PlayList::checkedBPM(bpm));
    }
    if (module.hasAttribute(kDefaultSteps))
        playList.setDefaultNumSteps(PlayList::checkedSteps(leadingInteger(module.getAttribute(kDefaultSteps))));
}

// Line n fills event n. With fewer lines than events, the remaining events keep their values.
void StepSequenceStorage::loadPlayListLines(PlayList& playList, const std::string& text) {
    using namespace step_storage;
    std::istringstream in(text);
    std::string line;
    std::uint32_t index = 0;
    const std::uint32_t size = playList.size();
    while (getLine(in, line)) {
        if (index >= size) {
            TraceLog::error("MIDIStepSequencer::postLoad playList has more lines than its " + std::to_string(size) +
                            " events; the rest is ignored");
            return;
        }
        std::vector<std::string> fields;
        splitText(line, ",", fields);
        // A missing field is read from the last one present: with "3,5", channels 1 to 15, the
        // tempo and the step count all read 5.
        auto field = [&](std::size_t i) -> const std::string& { return fields[std::min(i, fields.size() - 1)]; };
        PlayListEvent& e = playList.event(index);
        for (std::size_t k = 0; k < 16; ++k)
            e.channelSequences[k].store(StepGrid::checkedSequence(leadingInteger(field(k))),
                                        std::memory_order_relaxed);
        double bpm = 120.0;
        if (!KStringToDouble(field(16).c_str(), bpm))
            TraceLog::error("MIDIStepSequencer::postLoad bpm");
        e.bpm.store(PlayList::checkedBPM(bpm), std::memory_order_relaxed);
        const auto steps = static_cast<std::int16_t>(leadingInteger(field(17)));
        e.numSteps.store(PlayList::checkedSteps(steps), std::memory_order_relaxed);
        ++index;
    }
}

bool StepSequenceStorage::load(StepGrid& grid, PlayList& playList, Vorbel& module) {
    using namespace step_storage;
    if (module.hasAttribute(kSequences))
        loadSequences(grid, module);
    if (module.hasAttribute(kSeqsPlaying))
        loadSeqsPlaying(grid, module);
    // Must come before the lines: loadPlayListLines ignores those beyond the size set here.
    loadPlayListFields(playList, module);
    if (module.hasAttribute(kPlayList)) {
        loadPlayListLines(playList, module.getAttribute(kPlayList));
        // Tells that the attribute was there, not that its lines were all accepted.
        return true;
    }
    return false;
}

} // namespace kestro
