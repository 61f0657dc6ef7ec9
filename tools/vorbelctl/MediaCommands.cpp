/*
 * Turns media files into plain text and text scores into MIDI files. The dispatcher at the end
 * picks a handler by the first argument; each handler parses its own options, sends results to out
 * and complaints to err, and returns an exit code. The info handler works through the shared audio
 * library and media pool, set up before the first file and released after the last. The MIDI dump
 * and the score writer use local objects. A score passes from text into two maps keyed by
 * position, then through the writer into a temporary file that takes the target's name.
 */
#include "tools/vorbelctl/MediaCommands.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MIDIFileReader.h"
#include "engine/media/MIDIFileWriter.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/TAFLFactory.h"
#include "platform/files/SafeFiles.h"
#include "tools/vorbelctl/VorbelctlCommand.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace kestro::vorbelctl {

namespace {
// A score is text of a few lines a note; a larger file is no score.
constexpr std::uint64_t kMaxScoreSize = 64u << 20;
// Quarter notes far beyond any piece, whose ticks a 64-bit count holds.
constexpr double kMaxPosition = 1e12;

// The whole text must match: after the second number the stream has to be at its end, so "0:10"
// passes and "0:10x" fails. Negative bounds pass, and A equal to B is a valid empty range. On
// failure from and to may already be changed, so callers must not use them then.
bool parseRange(const std::string& text, long long& from, long long& to) {
    char colon = 0;
    std::istringstream in(text);
    return static_cast<bool>(in >> from >> colon >> to) && colon == ':' && in.peek() == EOF && from <= to;
}

// Prints the half-open range from..to-1, cut down to what the file stores, so a range partly or
// wholly outside is no error. A media file of neither kind prints nothing.
void printFrames(std::ostream& out, MediaFile* file, long long from, long long to) {
    if (auto* audio = dynamic_cast<KxAudioFile*>(file)) {
        // -2 .. frames + 38 are stored (guard copies included).
        const long long low = -2, high = static_cast<long long>(audio->getNumFrames()) + 39;
        // With 100 frames high is 139, so a range of -10:200 prints frames -2 to 138. Without this
        // clamp the index below would leave the stored samples.
        for (long long i = std::max(from, low); i < std::min(to, high); ++i) {
            out << "frame " << i;
            for (std::uint32_t k = 0; k < audio->getNumChannels(); ++k)
                out << '\t' << std::setprecision(17) << static_cast<double>(audio->getChannelData(k)[i]);
            out << '\n';
        }
    } else if (auto* pvoc = dynamic_cast<PVOCFile*>(file)) {
        // Analysis frames are clamped to 0..numFrames-1, with no guard frames around them. Each
        // bin gets a row of its own: an fftSize of 1024 gives 512 rows a frame.
        for (long long f = std::max(from, 0LL); f < std::min<long long>(to, pvoc->numFrames); ++f)
            for (int j = 0; j < pvoc->fftSize / 2; ++j)
                out << "frame " << f << " bin " << j << '\t' << std::setprecision(9) << pvoc->magnitudes[f][j] << '\t'
                    << pvoc->frequencies[f][j] << '\n';
    }
}

// Paths and --frames may come in any order, since all arguments are gathered before the first file
// is loaded; the range then applies to each path. One file that fails does not stop the others, it
// only changes the exit code.
int mediaInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> paths;
    long long from = 0, to = 0;
    bool frames = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--frames") {
            // The index test comes first, so a --frames at the very end is refused before a value
            // past the arguments is read.
            if (i + 1 >= args.size() || !parseRange(args[i + 1], from, to)) {
                err << "vorbelctl: --frames wants A:B with A <= B\n";
                return VorbelctlCommand::kBadUsage;
            }
            frames = true;
            ++i;
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.empty()) {
        err << VorbelctlCommand::usage() << "\n";
        return VorbelctlCommand::kBadUsage;
    }
    // Without the library the run ends here, before any path is tried.
    if (!TAFL::Factory::instance().load("")) {
        err << "vorbelctl: no audio-file library\n";
        return VorbelctlCommand::kFailed;
    }
    MediaPool& pool = MediaPool::instance();
    pool.buildFileFilters();
    int code = VorbelctlCommand::kOk;
    for (const std::string& path : paths) {
        // The result number is printed for failures too. Whether a file gets described depends on
        // the lookup that follows, not on this number.
        const int result = pool.internalizeIEEE(path);
        out << path << "\tresult " << result << '\n';
        MediaFile* file = pool.find(path);
        if (!file) {
            // A path not found under its own name still counts as good when the pool answered that
            // it already had the file. Any other result makes the whole run fail, once the
            // remaining paths are done.
            if (result != MediaPool::kAlreadyInPool)
                code = VorbelctlCommand::kFailed;
            continue;
        }
        out << "shortcut\t" << pool.getShortcutName(path) << '\n';
        std::vector<MediaInfoRow> rows;
        file->getInfo(rows);
        for (const MediaInfoRow& row : rows)
            out << row.id << '\t' << row.label << '\t' << row.displayText << '\n';
        if (frames)
            printFrames(out, file, from, to);
    }
    // The pool goes before the library, the reverse of how they were set up. The file pointers
    // used in the loop came from the pool, so none may be used from here on.
    MediaPool::release();
    TAFL::Factory::release();
    // A stream that failed while printing turns even a good run into kFailed, so a truncated
    // listing is not taken for a full one.
    return out ? code : VorbelctlCommand::kFailed;
}

int smfDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) {
        err << VorbelctlCommand::usage() << "\n";
        return VorbelctlCommand::kBadUsage;
    }
    MIDIFile file(args[1]);
    // Both the reader's answer and the file's own state have to be good; either one failing prints
    // readError and nothing of the content.
    if (!readMIDIFile(file) || !file.readOk()) {
        err << "vorbelctl: " << args[1] << ": refused, " << file.readError << "\n";
        return VorbelctlCommand::kFailed;
    }
    // Runs after the read and before the first row, as the totals, bars and merged track are all
    // printed from the state it leaves.
    file.init();
    // Holds for each floating-point number printed below. The default of six digits would show
    // 12345.678 as 12345.7.
    out << std::setprecision(10);
    out << "tracks " << file.numTracks << " length " << file.length << " bars " << file.numBars << '\n';
    for (const auto& [index, track] : file.tracks)
        out << "track " << index << " length " << track.length << " events " << track.events.size() << '\n';
    for (const auto& [position, bpm] : file.tempos)
        out << "tempo " << position << ' ' << bpm << '\n';
    for (const auto& [position, signature] : file.timeSignatures)
        out << "signature " << position << ' ' << signature.first << '/' << signature.second << '\n';
    for (const MIDIFileBar& bar : file.bars)
        out << "bar " << bar.index << ' ' << bar.start << ' ' << bar.end << ' ' << bar.numerator << '/'
            << bar.denominator << '\n';
    for (const auto& [position, event] : file.mergedTrack.events) {
        std::uint8_t status = 0, d1 = 0, d2 = 0;
        event->getBytes(status, d1, d2);
        // Status is hex and the data bytes are decimal, as in a score: 0x90, 60, 100 becomes "90
        // 60 100". The longest text, "FF 255 255", fits well within the buffer. The row starts
        // with the word event, whereas a score line starts with the position, so a dump is not a
        // score as it stands.
        char bytes[32];
        std::snprintf(bytes, sizeof bytes, "%02X %d %d", status, d1, d2);
        out << "event " << position << ' ' << bytes << '\n';
    }
    return out ? VorbelctlCommand::kOk : VorbelctlCommand::kFailed;
}

// Lines "<position> event <status hex> <data1> <data2>" and
// "<position> change <num>/<den> <bpm>"; '#' starts a comment.
bool readScore(std::istream& in, std::multimap<double, MIDIEvent>& events,
               std::multimap<double, TempoSignature>& changes, std::string& error) {
    // Stops at the first bad line. Entries read before it stay in the maps, so a caller must drop
    // them when this returns false. Entries at one position keep the order of their lines, since a
    // multimap inserts equal keys after those already there.
    std::string line;
    // The count includes skipped lines, so the number in an error is the line's number in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Only a '#' in the first column makes a comment. A line of spaces alone is not empty and
        // fails as a line without a position.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        double position = 0;
        std::string kind;
        if (!(words >> position >> kind)) {
            error = "line " + std::to_string(number) + ": expected <position> event|change";
            return false;
        }
        // The file counts whole ticks from 0 in a 64-bit position.
        if (!(position >= 0 && position <= kMaxPosition)) {
            error = "line " + std::to_string(number) + ": position out of range";
            return false;
        }
        if (kind == "event") {
            // Channel messages only, with 7-bit data: the writer would drop
            // anything else or mask it into another value.
            unsigned status = 0;
            int d1 = 0, d2 = 0;
            // Only the status is read as hex: "90 60 100" gives 144, 60 and 100. Without the
            // switch back to decimal, 60 would be read as 96.
            if (!(words >> std::hex >> status >> std::dec >> d1 >> d2) || status < 0x80 || status > 0xEF || d1 < 0 ||
                d1 > 127 || d2 < 0 || d2 > 127) {
                error = "line " + std::to_string(number) + ": bad event";
                return false;
            }
            MIDIEvent event;
            event.status = static_cast<std::uint8_t>(status);
            event.data1 = static_cast<std::uint8_t>(d1);
            event.data2 = static_cast<std::uint8_t>(d2);
            events.emplace(position, event);
        } else if (kind == "change") {
            // The denominator test uses d & (d - 1), which is zero just for powers of two: 8 & 7
            // is 0 and passes, 6 & 5 is 4 and is refused.
            TempoSignature change;
            char slash = 0;
            // A signature byte, a power-of-two denominator and a tempo the
            // file can give as microseconds a quarter note.
            if (!(words >> change.numerator >> slash >> change.denominator >> change.bpm) || slash != '/' ||
                change.numerator < 1 || change.numerator > 255 || change.denominator < 1 ||
                change.denominator > (1 << 30) || (change.denominator & (change.denominator - 1)) != 0 ||
                !(change.bpm > 0) || !std::isfinite(change.bpm)) {
                error = "line " + std::to_string(number) + ": bad change";
                return false;
            }
            changes.emplace(position, change);
        } else {
            error = "line " + std::to_string(number) + ": unknown kind " + kind;
            return false;
        }
    }
    return true;
}

// The score is read and checked to its end before anything is created, so a bad score leaves the
// output path untouched.
int smfWrite(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    int format = 0;
    std::vector<std::string> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1")) {
            // Steps over the value so that it is not taken for a path, and turns the digit into
            // its number: '1' - '0' is 1. When the option is repeated, the last one counts.
            format = args[++i][0] - '0';
        } else if (args[i] == "--format") {
            err << "vorbelctl: --format wants 0 or 1\n";
            return VorbelctlCommand::kBadUsage;
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() != 2) {
        err << VorbelctlCommand::usage() << "\n";
        return VorbelctlCommand::kBadUsage;
    }
    // Read whole first: a folder or an unreadable file opens as a stream
    // that reads nothing, which would write an empty file over the output.
    std::string text, why;
    if (!readWholeFile(words[0], text, kMaxScoreSize, &why)) {
        err << "vorbelctl: " << words[0] << ": cannot read it (" << why << ")\n";
        return VorbelctlCommand::kFailed;
    }
    std::istringstream in(text);
    std::multimap<double, MIDIEvent> events;
    std::multimap<double, TempoSignature> changes;
    std::string error;
    if (!readScore(in, events, changes, error)) {
        err << "vorbelctl: " << words[0] << ": " << error << "\n";
        return VorbelctlCommand::kFailed;
    }
    MIDIFileWriter writer;
    writer.path = words[1];
    // Written beside the file and renamed over it, so that a write that
    // fails keeps the file there before.
    const std::string target = resolveSaveTarget(words[1]);
    const std::string temporary = createFileBeside(target, &writer);
    // An empty name means no temporary could be made; it becomes a null file, so both failures
    // share the branch below.
    writer.file = temporary.empty() ? nullptr : std::fopen(temporary.c_str(), "wb");
    if (!writer.file) {
        removeFile(temporary);
        err << "vorbelctl: " << words[1] << ": cannot create\n";
        return VorbelctlCommand::kFailed;
    }
    // Each step runs only if the one before succeeded. The data is synced before the rename, so
    // the target's name is not given to contents that have yet to reach the disk.
    if (!writer.write(events, changes, static_cast<std::uint8_t>(format)) || !syncFile(temporary) ||
        !replaceFile(temporary, target)) {
        removeFile(temporary);
        err << "vorbelctl: " << words[1] << ": write failed\n";
        return VorbelctlCommand::kFailed;
    }
    return VorbelctlCommand::kOk;
}
} // namespace

// -1 means that the command is not one of these and the caller should try the next group; the
// caller takes zero and above as a final exit code.
int runMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty())
        return -1;
    if (args[0] == "media-info")
        return mediaInfo(args, out, err);
    if (args[0] == "smf-dump")
        return smfDump(args, out, err);
    if (args[0] == "smf-write")
        return smfWrite(args, out, err);
    return -1;
}

} // namespace kestro::vorbelctl
