// The MIDI file recorder: takes read back with Debian's midicsv, free at 120
// BPM and following a host in 3/4 from the middle of a bar, a followed
// tempo change on its bar, a host's tempo ramp, a stopped source without a
// metre, notes held at the stop, the take numbering, "Elapsed time", a switch off and on before
// the end step, and a take that cannot be written.

#include "engine/instance/InstanceEvent.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/midiseq/MIDIFileRecorder.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/midiseq/MidiseqRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kestro::test {
namespace midi_file_recorder_test {

using namespace midiseq;
using R = MIDIFileRecorder;

// The recorder with its input fed by the test, not pulled from cables.
class FedRecorder : public MIDIFileRecorder {
protected:
    void pullInputs(std::uint64_t) override {}
};

std::vector<std::string> midicsv(const std::string& path) {
    std::vector<std::string> lines;
    FILE* pipe = ::popen(("midicsv '" + path + "' 2>&1").c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    if (pipe)
        ::pclose(pipe);
    return lines;
}

struct Recorder {
    explicit Recorder(std::int32_t block = kBlock, std::int32_t rate = kRate) { m.changeContext(block, rate); }
    ~Recorder() { m.setSyncSource(nullptr); }

    void file(const std::string& path) {
        Parameter* p = m.getParameter(R::FileId);
        m.setParameter(p, path);
        m.fireParameterUpdate(p, true);
    }
    // The take follows host's sync records.
    void follow(SyncTestSource& host) {
        m.setSyncSource(&host);
        host.addListener(&m);
    }
    // One block: the input, then the post-block tick.
    void block(const std::vector<Msg>& in = {}) {
        m.input() = midiEvents(in);
        m.clockTick(time, false);
        time += static_cast<std::uint64_t>(m.blockSize());
    }
    void stop() {
        m.set(R::RecordingId, 0.0);
        m.executeCommand(R::kEndCommand, "");
    }
    MIDIDriven<FedRecorder> m;
    std::uint64_t time = 0;
};

// Free: 120 BPM in 4/4 from tick 0; frame F at tick round(F x 1920 / 44100).
TEST(MIDIFileRecorderTest, AFreeTakeReadsBackAt120In44) {
    TempFolder dir;
    Recorder r;
    r.file(dir / "free.mid");
    EXPECT_TRUE(r.m.getParameter(R::RecordingId)->isEditable());
    r.m.set(R::RecordingId, 1.0);
    EXPECT_TRUE(r.m.isRecording());
    r.block({{0x90, 60, 100, 0}, {0xB0, 7, 1, 300}});
    r.block({{0x90, 62, 90, 17}, {0x80, 60, 0, 511}});
    r.stop();
    EXPECT_FALSE(r.m.isRecording());
    const auto tick = [](double frame) { return std::to_string(std::llround(frame * 1920.0 / 44100.0)); };
    const std::vector<std::string> expected = {
        "0, 0, Header, 1, 1, 960",
        "1, 0, Start_track",
        "1, 0, Note_on_c, 0, 60, 100",
        "1, 0, Tempo, 500000",
        "1, 0, Time_signature, 4, 2, 24, 8",
        "1, " + tick(300) + ", Control_c, 0, 7, 1",
        "1, " + tick(512 + 17) + ", Note_on_c, 0, 62, 90",
        "1, " + tick(1023) + ", Note_off_c, 0, 60, 0",
        "1, " + tick(1023) + ", Note_on_c, 0, 62, 0",
        "1, " + tick(1023) + ", End_track",
        "0, 0, End_of_file",
    };
    EXPECT_EQ(midicsv(dir / "free.mid"), expected);
}

// Notes still held at the stop sound to the take's end, 100 blocks: frame
// 51200, tick round(51200 x 1920 / 44100) = 2229, not on their own note ons.
TEST(MIDIFileRecorderTest, NotesHeldAtTheStopEndWithTheTake) {
    TempFolder dir;
    Recorder r;
    r.file(dir / "held.mid");
    r.m.set(R::RecordingId, 1.0);
    r.block({{0x90, 60, 100, 0}, {0x91, 64, 90, 300}});
    for (int k = 1; k < 100; ++k)
        r.block();
    r.stop();
    const std::vector<std::string> expected = {
        "0, 0, Header, 1, 1, 960",
        "1, 0, Start_track",
        "1, 0, Note_on_c, 0, 60, 100",
        "1, 0, Tempo, 500000",
        "1, 0, Time_signature, 4, 2, 24, 8",
        "1, 13, Note_on_c, 1, 64, 90",
        "1, 2229, Note_on_c, 0, 60, 0",
        "1, 2229, Note_on_c, 1, 64, 0",
        "1, 2229, End_track",
        "0, 0, End_of_file",
    };
    EXPECT_EQ(midicsv(dir / "held.mid"), expected);
}

// Following a host in 3/4 from 2.95 quarter notes: the next bar starts 1102.5
// frames on, in block 2 at offset 78; what comes before is not stored, and
// the first metre entry is the bar the take starts on.
TEST(MIDIFileRecorderTest, AFollowedTakeStartsOnTheNextBarWithItsMetre) {
    TempFolder dir;
    Recorder r;
    SyncTestSource host;
    r.follow(host);
    r.file(dir / "synced.mid");
    r.m.set(R::RecordingId, 1.0);
    EXPECT_FALSE(r.m.isRecording());
    for (int k = 0; k < 12; ++k) {
        SyncInfo& info = host.getSourceSyncInfo();
        info.ppqPos = 2.95 + static_cast<double>(k * kBlock) / kQuarter;
        info.numerator = 3;
        info.denominator = 4;
        info.barStartPos = info.ppqPos < 3.0 ? 0.0 : 3.0;
        info.playing = true;
        info.tempo = 120.0;
        prepareSyncInfo(info, kBlock, "host", kRate);
        host.connectListeners();
        std::vector<Msg> in;
        if (k == 1)
            in = {{0x90, 50, 1, 100}};  // before the bar: not recorded
        if (k == 2)
            in = {{0x90, 51, 1, 77}, {0x90, 52, 1, 78}, {0x90, 53, 1, 400}};
        r.block(in);
        EXPECT_EQ(r.m.isRecording(), k >= 2) << k;
    }
    r.stop();
    const std::vector<std::string> csv = midicsv(dir / "synced.mid");
    ASSERT_GE(csv.size(), 6u);
    EXPECT_EQ(csv[2], "1, 0, Note_on_c, 0, 52, 1");
    EXPECT_EQ(csv[3], "1, 0, Tempo, 500000");
    EXPECT_EQ(csv[4], "1, 0, Time_signature, 3, 2, 24, 8");
    // 322 frames after the bar start: tick round(322 x 1920 / 44100).
    EXPECT_EQ(csv[5], "1, " + std::to_string(std::llround(322 * 1920.0 / 44100.0)) + ", Note_on_c, 0, 53, 1");
    for (const std::string& line : csv)
        EXPECT_EQ(line.find("Note_on_c, 0, 51,"), std::string::npos);
    // One metre entry: the next bar start seen by the take's second block is
    // the one it started on.
    EXPECT_EQ(std::count_if(csv.begin(), csv.end(),
                            [](const std::string& l) { return l.find("Time_signature") != std::string::npos; }),
              1);
}

// Following a host in 4/4 that slows to 60 BPM at its bar start 8: the take
// starts on bar 4, so the change is written a bar in, at tick 3840, also
// when bar 4 falls inside the first frame of a block (at 4 - 1e-5, a
// block's first frame spans 4.5e-5 quarter notes).
TEST(MIDIFileRecorderTest, AFollowedTakeKeepsTheBarsOfItsTempoChanges) {
    for (const double from : {3.5, 4.0 - 1e-5, 4.0}) {
        SCOPED_TRACE(from);
        TempFolder dir;
        Recorder r;
        SyncTestSource host;
        r.follow(host);
        r.file(dir / "tempo.mid");
        r.m.set(R::RecordingId, 1.0);
        double ppq = from;
        for (int k = 0; k < 600; ++k) {
            const double tempo = ppq >= 8.0 ? 60.0 : 120.0;
            host.publish(ppq, true, tempo, kRate, kBlock);
            r.block();
            ppq += static_cast<double>(kBlock) / kRate * tempo / 60.0;
        }
        r.stop();
        std::vector<std::string> tempos;
        for (const std::string& line : midicsv(dir / "tempo.mid"))
            if (line.find("Tempo") != std::string::npos)
                tempos.push_back(line);
        EXPECT_EQ(tempos, (std::vector<std::string>{"1, 0, Tempo, 500000", "1, 3840, Tempo, 1000000"}));
    }
}

// The seconds at which a file read back by midicsv plays each note on of a
// velocity above 0, from its tempo entries (microseconds a quarter note,
// 960 ticks).
std::vector<double> noteOnSeconds(const std::vector<std::string>& csv) {
    std::vector<double> seconds;
    double micros = 500000.0, at = 0.0;
    long long from = 0;
    for (const std::string& line : csv) {
        long long tick = 0;
        char kind[32] = {};
        long long value = 0;
        if (std::sscanf(line.c_str(), "1, %lld, %31[^,], %lld", &tick, kind, &value) != 3)
            continue;
        at += static_cast<double>(tick - from) / 960.0 * micros / 1e6;
        from = tick;
        if (std::string(kind) == "Tempo")
            micros = static_cast<double>(value);
        else if (std::string(kind) == "Note_on_c" && line.substr(line.size() - 3) != ", 0")
            seconds.push_back(at);
    }
    return seconds;
}

// A host ramping from 90 BPM by 0.01 in each of 6000 blocks (70 s, one
// tempo entry a block, past a page of 4096 entries): played by its own
// tempo map, the file sounds each note on when it came, frame F at F / 44100
// seconds (within a millisecond: a tick is 0.42 to 0.69 ms along the ramp),
// and ends at 149.99 BPM.
TEST(MIDIFileRecorderTest, AHostTempoRampKeepsEveryTempoChange) {
    constexpr int kBlocks = 6000;
    TempFolder dir;
    Recorder r;
    SyncTestSource host;
    r.follow(host);
    r.file(dir / "ramp.mid");
    r.m.set(R::RecordingId, 1.0);
    double ppq = 0.0;
    std::vector<double> expected;
    for (int k = 0; k < kBlocks; ++k) {
        const double tempo = 90.0 + 0.01 * k;
        host.publish(ppq, true, tempo, kRate, kBlock);
        std::vector<Msg> in;
        if (k % 500 == 0 || k == kBlocks - 1) {
            in = {{0x90, 60, 100, 100}};
            expected.push_back(static_cast<double>(k * kBlock + 100) / kRate);
        }
        r.block(in);
        if (k % 10 == 0)
            r.m.onNonGuiIdle();  // the idle tick, every 116 ms
        ppq += static_cast<double>(kBlock) / kRate * tempo / 60.0;
    }
    r.stop();
    const std::vector<std::string> csv = midicsv(dir / "ramp.mid");
    const std::vector<double> seconds = noteOnSeconds(csv);
    ASSERT_EQ(seconds.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(seconds[k], expected[k], 1e-3) << "note " << k;
    std::string last;
    for (const std::string& line : csv)
        if (line.find("Tempo") != std::string::npos)
            last = line.substr(line.rfind(", ") + 2);
    EXPECT_EQ(last, "400026");  // 60000000 / 149.99 = 400026.67 microseconds
}

// Following a source that sits stopped on its bar start with no metre (0 as
// numerator or denominator, which a stopped record may carry), then plays
// in 4/4: the take counts those bars as 4/4. A file past 4 MB (bar times
// gone infinite) ends the test process instead of filling the disk.
TEST(MIDIFileRecorderTest, AStoppedSourceWithoutAMetreCountsAs44) {
    for (const auto& [numerator, denominator] : {std::pair{4, 0}, std::pair{0, 4}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(numerator) + "/" + std::to_string(denominator));
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit capped = before;
        capped.rlim_cur = std::min<rlim_t>(before.rlim_cur, 4 << 20);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
        TempFolder dir;
        Recorder r;
        SyncTestSource host;
        r.follow(host);
        r.file(dir / "stopped.mid");
        r.m.set(R::RecordingId, 1.0);
        for (int k = 0; k < 200; ++k) {  // past bar 4, at 4.41 quarter notes
            if (k < 10) {
                SyncInfo& info = host.getSourceSyncInfo();
                info.ppqPos = info.barStartPos = 0.0;
                info.playing = false;
                info.tempo = 120.0;
                info.numerator = numerator;
                info.denominator = denominator;
                prepareSyncInfo(info, kBlock, "host", kRate);
                host.connectListeners();
            } else {
                host.publish(static_cast<double>((k - 10) * kBlock) / kQuarter, true, 120.0, kRate, kBlock);
            }
            std::vector<Msg> in;
            if (k == 0)
                in = {{0x90, 60, 100, 5}};
            if (k == 150)
                in = {{0x80, 60, 0, 200}};
            r.block(in);
        }
        r.stop();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        // The note off at frame 150 x 512 + 200: tick round(77000 x 1920 /
        // 44100); bar 4's entry, 4/4 at 120 again, writes nothing.
        const std::vector<std::string> expected = {
            "0, 0, Header, 1, 1, 960",
            "1, 0, Start_track",
            "1, 0, Note_on_c, 0, 60, 100",
            "1, 0, Tempo, 500000",
            "1, 0, Time_signature, 4, 2, 24, 8",
            "1, 3352, Note_off_c, 0, 60, 0",
            "1, 3352, End_track",
            "0, 0, End_of_file",
        };
        EXPECT_EQ(midicsv(dir / "stopped.mid"), expected);
    }
}

// At 96 and 192 kHz a frame can fall on exactly half a tick (120 BPM, 960
// a quarter note: 50 and 100 frames a tick); such an event rounds up, to
// round(F x 1920 / rate) worked out in whole numbers, however far into the
// take. A controller on every such frame for twenty seconds.
TEST(MIDIFileRecorderTest, EventsOnHalfATickRoundUpFromTheFrameCount) {
    for (const std::int32_t rate : {96000, 192000})
        for (const std::int32_t b : {64, 512, 4096}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " block " + std::to_string(b));
            const std::int64_t perTick = rate / 1920, frames = 20LL * rate;
            TempFolder dir;
            Recorder r(b, rate);
            r.file(dir / "half.mid");
            r.m.set(R::RecordingId, 1.0);
            std::vector<std::int64_t> expected;
            std::int64_t next = perTick / 2;
            for (std::int64_t start = 0; start < frames; start += b) {
                std::vector<Msg> in;
                for (; next < start + b; next += perTick) {
                    in.push_back({0xB0, 7, static_cast<std::uint8_t>(expected.size() % 128),
                                  static_cast<std::int32_t>(next - start)});
                    expected.push_back((2 * next * 1920 + rate) / (2 * rate));
                }
                r.block(in);
            }
            r.stop();
            std::vector<std::int64_t> ticks;
            for (const std::string& line : midicsv(dir / "half.mid"))
                if (line.find("Control_c") != std::string::npos)
                    ticks.push_back(std::stoll(line.substr(line.find(", ") + 2)));
            EXPECT_EQ(ticks, expected);
        }
}

TEST(MIDIFileRecorderTest, TakesAreNumberedAndElapsedTimeShown) {
    TempFolder dir;
    Recorder r;
    r.m.set(R::NewFileId, 1.0);
    r.file(dir / "take.mid");
    for (int take = 1; take <= 3; ++take) {
        r.m.set(R::RecordingId, 1.0);
        EXPECT_EQ(r.m.getParameter(R::CurrentTakeId)->getStringValue(), "000" + std::to_string(take));
        // 280 blocks of 512 / 22050 quarter notes: 6.5016, within the tick of 6.5.
        for (int k = 0; k < 280; ++k)
            r.block();
        r.m.onNonGuiIdle();
        EXPECT_EQ(r.m.getParameter(R::ElapsedId)->getStringValue(), "2.03.060");
        r.stop();
        EXPECT_TRUE(std::filesystem::exists(dir / ("take_000" + std::to_string(take) + ".mid"))) << take;
    }
}

// "Recording" off and on again before the end command reaches the main
// thread (a toggle in one block): the first take keeps its own events under
// its own number, and the late command does not end the second.
TEST(MIDIFileRecorderTest, OffAndOnBeforeTheEndCommandKeepsBothTakes) {
    TempFolder dir;
    Recorder r;
    r.m.set(R::NewFileId, 1.0);
    r.file(dir / "take.mid");
    r.m.set(R::RecordingId, 1.0);
    r.block({{0x90, 60, 100, 0}, {0x80, 60, 0, 100}});
    r.m.set(R::RecordingId, 0.0);
    r.m.set(R::RecordingId, 1.0);
    r.block({{0x90, 61, 100, 0}, {0x80, 61, 0, 100}});
    r.m.executeCommand(R::kEndCommand, "");  // the first switch-off's
    EXPECT_TRUE(r.m.isRecording());
    r.block({{0x90, 62, 100, 0}, {0x80, 62, 0, 100}});
    r.stop();
    const auto notes = [&](const std::string& name) {
        std::vector<std::string> on;
        for (const std::string& line : midicsv(dir / name))
            if (line.find("Note_on_c") != std::string::npos)
                on.push_back(line.substr(line.find("Note_on_c")));
        return on;
    };
    EXPECT_EQ(notes("take_0001.mid"), (std::vector<std::string>{"Note_on_c, 0, 60, 100"}));
    EXPECT_EQ(notes("take_0002.mid"), (std::vector<std::string>{"Note_on_c, 0, 61, 100", "Note_on_c, 0, 62, 100"}));
}

// A take that cannot be created is not offered to the media pool.
TEST(MIDIFileRecorderTest, AnUnwritableTakeIsNotAddedToThePool) {
    TempFolder dir;
    Recorder r;
    r.m.set(R::AddToPoolId, 1.0);
    r.file(dir / "no-such-folder/take.mid");
    r.m.set(R::RecordingId, 1.0);
    r.block({{0x90, 60, 1, 0}});
    r.stop();
    auto* context = dynamic_cast<FakeVorbelContext*>(r.m.getContext());
    ASSERT_NE(context, nullptr);
    for (const InstanceEvent& e : context->events)
        EXPECT_NE(e.kind, MediaPoolAdd);
    // Written, it is.
    r.file(dir / "take.mid");
    r.m.set(R::RecordingId, 1.0);
    r.stop();
    ASSERT_FALSE(context->events.empty());
    const auto added = std::find_if(context->events.begin(), context->events.end(),
                                    [](const InstanceEvent& e) { return e.kind == MediaPoolAdd; });
    ASSERT_NE(added, context->events.end());
    EXPECT_EQ(std::string(added->payload.text), dir / "take.mid");
}

} // namespace midi_file_recorder_test
} // namespace kestro::test
