/*
 * Runs a layout without audio hardware on a simulated clock: MIDI lines from text files are sent
 * to its sources, and what its destinations receive is written to text files. parseOptions checks
 * the arguments, then Run reads the sources, makes the ports that are absent, builds a
 * HeadlessSession and renders block by block. Times are frames in the files and nanoseconds of the
 * simulated clock inside, converted by nanosOf and back by DestinationFile. With --devices it
 * lists the MIDI devices instead and renders nothing.
 */
#include "tools/vorbelctl/MIDICommand.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/files/FileUtils.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/midi/MIDIDriver.h"
#include "persistence/VorbelDocument.h"
#include "platform/clock/HostClock.h"
#include "platform/files/SafeFiles.h"
#include "platform/files/WholeFile.h"
#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "plugin/device/HostDeviceInterface.h"
#include "plugin/render/HostMIDIRecord.h"
#include "plugin/render/HostTransportRecord.h"
#include "tools/vorbelctl/HeadlessSession.h"
#include "tools/vorbelctl/VorbelctlCommand.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

namespace kestro::vorbelctl {

namespace {
namespace midi_command {

constexpr char kPeerInterface[] = "vorbelctl";
constexpr std::uint64_t kMaxFileSize = 64u << 20;
constexpr int kMaxRate = 768000;
constexpr int kMaxBlock = 8192;

// One message of a source file and the frame at which it is sent.
struct Line {
    std::uint64_t frame = 0;
    std::vector<std::uint8_t> bytes;
};

struct Options {
    std::string layout;
    bool devices = false;
    bool offline = false;
    int rate = HeadlessSession::kSampleRate;
    int block = HeadlessSession::kBlockSize;
    // -1 means not given; totalFrames then works the length out from the sources.
    long long frames = -1;
    std::vector<std::pair<std::string, std::string>> sources;  // name, file
    std::vector<std::pair<std::string, std::string>> dests;
};

// The run's host clock, in nanoseconds of its frames.
std::atomic<std::uint64_t> simulatedNow{0};
std::uint64_t simulatedClock() { return simulatedNow.load(); }

// Frame 512 at 44100 Hz gives 11609977 ns, which DestinationFile turns back into 511.99999 and
// rounds to 512. Even at 768000 Hz a frame lasts about 1302 ns, so rounding to whole nanoseconds
// is small beside it.
std::uint64_t nanosOf(std::uint64_t frame, int rate) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) * 1e9 / rate));
}

// Digits only, so signs and blanks are refused, and at most 12 of them, which keeps stoll from
// overflowing. out may have been changed even when the result is false.
bool parseNumber(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    out = std::stoll(text);
    return out >= low && out <= high;
}

bool splitPair(const std::string& text, std::pair<std::string, std::string>& out) {
    // Splits at the first '=', so a file name may contain more of them: \"Out=a=b.txt\" gives
    // \"Out\" and \"a=b.txt\". Neither side may be empty.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        return false;
    out = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    // Starts at 1 because args[0] is the command word. An option whose value is absent or invalid
    // matches no branch and ends in the last one, so the message names the option, not the value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        long long n = 0;
        std::pair<std::string, std::string> pair;
        if (a == "--devices") {
            o.devices = true;
        } else if (a == "--offline") {
            o.offline = true;
        } else if ((a == "--source" || a == "--dest") && hasValue && splitPair(args[i + 1], pair)) {
            (a == "--source" ? o.sources : o.dests).push_back(pair);
            ++i;
        } else if (a == "--rate" && hasValue && parseNumber(args[i + 1], 1, kMaxRate, n) &&
                   DSPInfo::isSupportedSampleRate(static_cast<std::int32_t>(n))) {
            o.rate = static_cast<int>(n);
            ++i;
        } else if (a == "--block" && hasValue && parseNumber(args[i + 1], 1, kMaxBlock, n) && (n & (n - 1)) == 0) {
            o.block = static_cast<int>(n);
            ++i;
        } else if (a == "--frames" && hasValue && parseNumber(args[i + 1], 0, 1ll << 40, n)) {
            o.frames = n;
            ++i;
        } else if (a.rfind("--", 0) != 0 && o.layout.empty()) {
            o.layout = a;
        } else {
            error = "bad argument: " + a;
            return false;
        }
    }
    // Exactly one of --devices and a layout must be given. The two flags differ when both or
    // neither are there.
    if (o.devices != o.layout.empty()) {
        error = o.devices ? "--devices takes no layout" : "no layout";
        return false;
    }
    return true;
}

// "<frame> <hex>": the hex digits may be grouped in any way; '#' starts a
// comment.
bool parseLine(const std::string& raw, Line& line, bool& empty) {
    const std::string text = raw.substr(0, raw.find('#'));
    std::istringstream in(text);
    std::string frame;
    empty = !(in >> frame);
    if (empty)
        return true;
    long long value = 0;
    if (!parseNumber(frame, 0, 1ll << 40, value))
        return false;
    line.frame = static_cast<std::uint64_t>(value);
    std::string digits, word;
    while (in >> word)
        digits += word;
    // Checked before converting, so that stoi below sees two hex digits each time and cannot
    // throw.
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * MIDISendQueue::kMaxMessage ||
        !std::all_of(digits.begin(), digits.end(), ::isxdigit))
        return false;
    for (std::size_t k = 0; k < digits.size(); k += 2)
        line.bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(k, 2), nullptr, 16)));
    return true;
}

bool readLines(const std::string& path, std::vector<Line>& lines, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!fileExists(path) || !readWholeFile(path, bytes, kMaxFileSize)) {
        error = path + ": cannot read the file";
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string raw;
    // Blank and comment lines are counted too, so the number in the message matches the one an
    // editor shows.
    for (int number = 1; std::getline(in, raw); ++number) {
        Line line;
        bool empty = false;
        if (!parseLine(raw, line, empty)) {
            error = path + ":" + std::to_string(number) + ": not \"<frame> <hex bytes>\"";
            return false;
        }
        if (!empty)
            lines.push_back(std::move(line));
    }
    // emitBefore walks the lines with one cursor and totalFrames takes the last as the latest, so
    // both need them in frame order. The stable sort keeps messages of the same frame in file
    // order, such as a controller before its note.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.frame < b.frame; });
    return true;
}

std::string hexOf(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    // Room for a space, two digits and the terminator.
    char buffer[4];
    for (std::size_t k = 0; k < count; ++k) {
        std::snprintf(buffer, sizeof buffer, k == 0 ? "%02X" : " %02X", bytes[k]);
        out += buffer;
    }
    return out;
}

// Writes what a destination receives, with the frame its stamp names.
class DestinationFile : public MIDIPacketReceiver {
public:
    explicit DestinationFile(int rate) : rate_(rate) {}
    void receivePacket(std::int32_t, const std::uint8_t* bytes, std::size_t count, std::uint64_t stamp) override {
        const auto frame = static_cast<long long>(std::llround(static_cast<double>(stamp) * rate_ / 1e9));
        text_ += std::to_string(frame) + " " + hexOf(bytes, count) + "\n";
    }
    const std::string& text() const { return text_; }

private:
    int rate_;
    std::string text_;
};

// The direction matters: a source and a destination may share a name.
bool hasEndpoint(const std::string& name, bool source) {
    std::vector<MIDIEndpointInfo> endpoints;
    MIDISystem::backend().getEndpoints(endpoints);
    return std::any_of(endpoints.begin(), endpoints.end(), [&](const MIDIEndpointInfo& e) {
        return e.name == name && (source ? e.isSource : e.isDestination);
    });
}

// An own port of the name first: the layout may have given one the name,
// after a port of the run was made for it.
std::int32_t findEndpoint(const std::string& name, bool source) {
    std::vector<MIDIEndpointInfo> endpoints;
    MIDISystem::backend().getEndpoints(endpoints);
    std::int32_t found = -1;
    for (const MIDIEndpointInfo& e : endpoints) {
        if (e.name != name || !(source ? e.isSource : e.isDestination))
            continue;
        if (e.interfaceName == VirtualMIDIBackend::kVirtualInterface)
            return e.index;
        // Remembers the first match of another interface, but goes on looking for an own port. -1
        // is left when nothing matches.
        if (found < 0)
            found = e.index;
    }
    return found;
}

int listDevices(std::ostream& out) {
    for (const MIDIDeviceInfo& d : MIDIDriver::devices()) {
        // \"-\" stands for a device without a unique id; otherwise the text is 0x and eight
        // digits, which fits the 16 bytes.
        char uniqueId[16] = "-";
        if (d.hasUniqueId)
            std::snprintf(uniqueId, sizeof uniqueId, "0x%08X", static_cast<unsigned>(d.uniqueId));
        out << d.id << '\t' << d.interfaceName << '\t' << d.name << '\t' << (d.isInput ? "input" : "output") << '\t'
            << (d.working ? "working" : "not working") << '\t' << uniqueId << '\n';
    }
    return out ? VorbelctlCommand::kOk : VorbelctlCommand::kFailed;
}

// A source file while it is played: next is the first line not yet sent, and endpoint stays -1
// until runLayout has opened the layout.
struct Source {
    std::int32_t endpoint = -1;
    std::vector<Line> lines;
    std::size_t next = 0;
};

// Keeps a reference to the options, which must outlive it, and needs listing set before it is
// called.
class Run {
public:
    Run(const Options& o, std::ostream& err) : o_(o), err_(err) {}

    // The order matters: the driver configuration tells makePeerPorts which names are the
    // process's own, and the ports must exist before the session builds its device list. Source
    // files are read first, so a bad one ends the run before any port is made. The session is
    // destroyed on return, before runMIDICommand closes the driver.
    int operator()() {
        std::int32_t ports = 4;
        readConfigInt(kCfgMIDIVirtualPorts, ports);
        MIDIDriver::configure(MIDIDriverConfig::standard("vorbelctl", ports));
        if (!readSources())
            return VorbelctlCommand::kFailed;
        makePeerPorts();
        HeadlessSession session(FlavourKind::Effect, o_.rate, o_.block);
        if (o_.devices)
            return listDevices(out());
        return runLayout(session);
    }

    std::ostream* listing = nullptr;

private:
    std::ostream& out() { return *listing; }
    int fail(const std::string& what) {
        err_ << "vorbelctl: midi: " << what << "\n";
        return VorbelctlCommand::kFailed;
    }

    bool readSources() {
        for (const auto& [name, file] : o_.sources) {
            Source source;
            std::string error;
            if (!readLines(file, source.lines, error)) {
                fail(error);
                return false;
            }
            // A source name given twice keeps the file given last.
            sources_[name] = std::move(source);
        }
        return true;
    }

    // Names that are none of the process's own ports get a port of the run,
    // made before the device list is built so a layout finds it by name.
    void makePeerPorts() {
        const MIDIDriverConfig config = MIDIDriver::configuration();
        VirtualMIDIBackend& midi = MIDISystem::virtualBackend();
        const auto own = [](const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        for (const auto& [name, source] : sources_)
            if (!own(config.inputNames, name) && !hasEndpoint(name, true))
                midi.createEndpoint(name, true, false, kPeerInterface);
        // The hasEndpoint test also covers a name repeated among the destinations: the port made
        // for the first is found for the second.
        for (const auto& [name, file] : o_.dests)
            if (!own(config.outputNames, name) && !hasEndpoint(name, false))
                midi.createEndpoint(name, false, true, kPeerInterface);
    }

    int runLayout(HeadlessSession& session) {
        VorbelDocument* document = session.document();
        VorbelInstance* instance = session.instance();
        if (!document || !instance)
            return fail("no layout document");
        if (!fileExists(o_.layout) || !document->openDocument(o_.layout, ""))
            return fail(o_.layout + ": not a layout file");
        HostDeviceInterface* device = HostDeviceInterface::of(*instance);
        if (!device)
            return fail(o_.layout + ": the layout has no host device");
        // Looked up after the layout is open, since opening it can add ports and change which one
        // a name should mean.
        for (auto& [name, source] : sources_)
            if ((source.endpoint = findEndpoint(name, true)) < 0)
                return fail(name + ": no such source");
        // Held by pointer because the backend keeps each receiver's address, which must not move
        // when the vector grows.
        std::vector<std::unique_ptr<DestinationFile>> files;
        std::vector<std::int32_t> listened;
        for (const auto& [name, file] : o_.dests) {
            files.push_back(std::make_unique<DestinationFile>(o_.rate));
            const std::int32_t index = findEndpoint(name, false);
            if (index < 0 || !MIDISystem::virtualBackend().listenToDestination(index, files.back().get()))
                return fail(name + ": no such destination");
            listened.push_back(index);
        }
        if (o_.offline)
            instance->setOffline(true);
        if (!DeviceManager::instance().setPlaying(instance, true))
            return fail("the layout does not start");
        renderBlocks(*device);
        // Stopped while the destinations are still listened to, so that messages sent by the stop
        // can still be recorded.
        DeviceManager::instance().setPlaying(instance, false);
        for (std::size_t k = 0; k < files.size(); ++k)
            MIDISystem::virtualBackend().stopListening(listened[k], files[k].get());
        // A full disk shows only when the file is closed; written beside
        // it, an older file stays whole when it does.
        for (std::size_t k = 0; k < files.size(); ++k) {
            const std::string text = files[k]->text();
            if (!writeFileSafely(o_.dests[k].second, text.data(), text.size(), files[k].get()))
                return fail(o_.dests[k].second + ": cannot write");
        }
        return VorbelctlCommand::kOk;
    }

    // Without --frames the run covers the block of the last message and one more. With a last
    // frame of 1000 and blocks of 512 that is (1 + 2) * 512 = 1536. Without messages it is two
    // blocks.
    std::uint64_t totalFrames() const {
        if (o_.frames >= 0)
            return static_cast<std::uint64_t>(o_.frames);
        std::uint64_t last = 0;
        for (const auto& [name, source] : sources_)
            if (!source.lines.empty())
                last = std::max(last, source.lines.back().frame);
        const auto block = static_cast<std::uint64_t>(o_.block);
        return (last / block + 2) * block;
    }

    void renderBlocks(HostDeviceInterface& device) {
        const auto block = static_cast<std::uint64_t>(o_.block);
        // The input starts as silence and is not filled here; the audio output is not kept.
        std::vector<std::vector<float>> in(2, std::vector<float>(block)), outs(2, std::vector<float>(block));
        float* inPointers[] = {in[0].data(), in[1].data()};
        float* outPointers[] = {outs[0].data(), outs[1].data()};
        HostMIDIList midiIn, midiOut;
        HostTransportRecord transport{};
        const std::uint64_t frames = totalFrames();
        // Whole blocks only, so --frames 1000 with blocks of 512 renders 1024 frames, and --frames
        // 0 renders none.
        for (std::uint64_t start = 0; start < frames; start += block) {
            // The messages of this block go out first, then the clock moves to the block's end, so
            // their stamps are not in the future when the block is processed. Sends are flushed
            // before the next round moves the clock again.
            emitBefore(start + block);
            simulatedNow.store(nanosOf(start + block, o_.rate));
            midiOut.clear();
            device.processInternalBlock(inPointers, outPointers, static_cast<std::int32_t>(block), midiIn, midiOut,
                                        transport);
            MIDIDriver::flushSends();
        }
    }

    // Sends the lines with a frame below end and leaves the cursor on the first later one. With
    // blocks of 512, frame 600 waits for the second round, where end is 1024, and is stamped with
    // its own time. Sources take turns by name: one sends all its lines for the block before the
    // next begins.
    void emitBefore(std::uint64_t end) {
        VirtualMIDIBackend& midi = MIDISystem::virtualBackend();
        for (auto& [name, source] : sources_)
            for (; source.next < source.lines.size() && source.lines[source.next].frame < end; ++source.next) {
                const Line& line = source.lines[source.next];
                midi.emit(source.endpoint, line.bytes.data(), line.bytes.size(), nanosOf(line.frame, o_.rate));
            }
    }

    const Options& o_;
    std::ostream& err_;
    std::map<std::string, Source> sources_;
};

} // namespace midi_command
} // namespace

int runMIDICommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] != "midi")
        return -1;
    midi_command::Options options;
    std::string error;
    // Checked before anything is installed, so a usage error can return with nothing to undo.
    if (!midi_command::parseOptions(args, options, error)) {
        err << "vorbelctl: midi: " << error << "; " << VorbelctlCommand::usage() << "\n";
        return VorbelctlCommand::kBadUsage;
    }
    // Installed before the session is built, so that its setup and the whole run use simulated
    // time from 0.
    HostClock::install(&midi_command::simulatedClock);
    midi_command::simulatedNow.store(0);
    midi_command::Run run(options, err);
    run.listing = &out;
    const int code = run();
    // Reached for failed runs too, since Run returns its errors as codes. The process gets its
    // clock back and the MIDI driver and system are shut down, in that order.
    HostClock::install(nullptr);
    MIDIDriver::close();
    MIDISystem::release();
    return code;
}

} // namespace kestro::vorbelctl
