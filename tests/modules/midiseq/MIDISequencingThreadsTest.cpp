// The file player, file looper and loop buffer with their render side and
// their control side on two threads, as a host runs them: one thread plays
// blocks while this one changes parameters, sends OSC and runs the idle
// tick. Under ThreadSanitizer a race between the two is a report; in any
// build the modules must still play once the control side is done.

#include "engine/osc/OSCCallback.h"
#include "engine/sync/SyncSource.h"
#include "modules/midiseq/MIDIBuffer.h"
#include "modules/midiseq/MIDIFileLooper.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/midiseq/MIDIPoolChoice.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/MidiseqRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {
namespace midi_sequencing_threads_test {

using namespace midiseq;

constexpr int kRounds = 300;

// A bar of 4/4 with a note on every eighth, channel 1.
std::string eighths(int bars) {
    std::string csv = CsvMIDIPool::header(2) + "2, 0, Start_track\n";
    for (int tick = 0; tick < 1920 * bars; tick += 240)
        csv += "2, " + std::to_string(tick) + ", Note_on_c, 0, 60, 90\n2, " + std::to_string(tick + 120) +
               ", Note_off_c, 0, 60, 0\n";
    return csv + "2, " + std::to_string(1920 * bars) + ", End_track\n0, 0, End_of_file\n";
}

// One block as the engine runs it: the sources' tick first, then the pull.
template <class M>
std::size_t block(MIDIDriven<M>& m, const std::vector<Msg>& in = {}) {
    if constexpr (std::is_base_of_v<SyncSource, M>)
        m.connectListeners();
    m.run(in);
    return m.out().size();
}

// Runs blocks of m on a thread of their own while control(round) runs kRounds
// times here; then the number of events the blocks sent.
template <class M>
std::size_t alongside(MIDIDriven<M>& m, const std::function<void(int)>& control, bool withInput = false) {
    std::atomic<bool> done{false};
    std::size_t sent = 0;
    std::thread render([&] {
        std::vector<Msg> in;
        for (std::int64_t k = 0; !done.load(std::memory_order_acquire); ++k) {
            in.clear();
            if (withInput)
                in = {Msg{static_cast<std::uint8_t>(k % 2 ? 0x80 : 0x90), 64, 80, static_cast<std::int32_t>(k % kBlock)}};
            sent += block(m, in);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        control(round);
        std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    render.join();
    return sent;
}

OSCArgument number(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}

void choose(Vorbel& m, std::int32_t id, const std::string& path) {
    Parameter* p = m.getParameter(id);
    m.setParameter(p, path.empty() ? std::string(MIDIPoolChoice::kNone) : MediaPool::instance().getShortcutName(path));
    m.fireParameterUpdate(p, true);
}

TEST(MIDISequencingThreadsTest, PlayerPlaysWhileItsParametersOSCAndFilesChange) {
    CsvMIDIPool pool;
    const std::string one = pool.add("one.mid", eighths(1));
    const std::string two = pool.add("two.mid", eighths(2));
    MIDIDriven<MIDIFilePlayer> m;
    m.changeContext(kBlock, kRate);
    choose(m, MIDIFilePlayer::FileChoiceId, one);
    m.set(MIDIFilePlayer::LoopModeId, 1.0);
    m.set(MIDIFilePlayer::PlayId, 1.0);
    alongside(m, [&](int round) {
        m.set(MIDIFilePlayer::SpeedId, 0.5 + round % 4);
        m.set(MIDIFilePlayer::PlayId, round % 7 ? 1.0 : 0.0);
        m.handleOSCMessage("/vorbel/MIDI File Player_1/midifile_seek", {number(0.25f * (round % 4))});
        m.handleOSCMessage("/vorbel/MIDI File Player_1/position_set", {number(0.5f)});
        if (round % 50 == 0)
            choose(m, MIDIFilePlayer::FileChoiceId, round % 100 ? two : one);
        if (round % 30 == 0)
            m.set(MIDIFilePlayer::HomeId, 1.0);
        m.getInfoText();
        m.onNonGuiIdle();
    });
    m.set(MIDIFilePlayer::SpeedId, 1.0);
    m.set(MIDIFilePlayer::PlayId, 1.0);
    std::size_t after = 0;
    for (int k = 0; k < 200; ++k)
        after += block(m);
    EXPECT_GT(after, 0u);
}

// The end of the file resets the position while seeks from other threads
// move it: both under the player's lock.
TEST(MIDISequencingThreadsTest, PlayerResetAtTheEndWhileSeeksArrive) {
    CsvMIDIPool pool;
    const std::string one = pool.add("one.mid", eighths(1));
    MIDIDriven<MIDIFilePlayer> m;
    m.changeContext(kBlock, kRate);
    choose(m, MIDIFilePlayer::FileChoiceId, one);
    m.set(MIDIFilePlayer::LoopModeId, 0.0);
    m.set(MIDIFilePlayer::ResetAtEndId, 1.0);
    m.set(MIDIFilePlayer::SpeedId, 4.0);
    alongside(m, [&](int round) {
        m.set(MIDIFilePlayer::PlayId, 1.0);
        m.handleOSCMessage("/vorbel/MIDI File Player_1/midifile_seek", {number(0.25f * (round % 4))});
        m.onNonGuiIdle();
    });
    m.set(MIDIFilePlayer::PlayId, 1.0);
    std::size_t after = 0;
    for (int k = 0; k < 200 && after == 0; ++k)
        after += block(m);
    EXPECT_GT(after, 0u);
}

TEST(MIDISequencingThreadsTest, LooperPlaysWhileFilesAndSpeedChange) {
    CsvMIDIPool pool;
    const std::string one = pool.add("one.mid", eighths(1));
    const std::string two = pool.add("two.mid", eighths(2));
    MIDIDriven<MIDIFileLooper> m;
    m.changeContext(kBlock, kRate);
    choose(m, MIDIFileLooper::FileId, one);
    alongside(m, [&](int round) {
        m.set(MIDIFileLooper::SpeedId, 0.5 + round % 3);
        m.set(MIDIFileLooper::KeepPositionId, round % 2);
        if (round % 20 == 0)
            choose(m, MIDIFileLooper::FileId, round % 40 ? two : one);
        m.onNonGuiIdle();
    });
    std::size_t after = 0;
    for (int k = 0; k < 200; ++k)
        after += block(m);
    EXPECT_GT(after, 0u);
    m.onNonGuiIdle();
    EXPECT_EQ(m.releasesWaiting(), 0u);
}

TEST(MIDISequencingThreadsTest, BufferCapturesWhileModeLengthAndClearChange) {
    MIDIDriven<MIDIBuffer> m;
    m.changeContext(kBlock, kRate);
    const MIDIBuffer::Ids& ids = MIDIBuffer::kPlainIds;
    m.set(ids.length, 100.0);
    m.set(ids.mode, MIDIBuffer::Capture);
    alongside(
        m,
        [&](int round) {
            m.set(ids.speed, 0.5 + round % 3);
            m.set(ids.loopIn, round % 50);
            m.set(ids.length, 50.0 + round % 100);
            if (round % 25 == 0)
                m.set(ids.clear, 1.0);
            m.onNonGuiIdle();
        },
        true);
    m.set(ids.speed, 1.0);
    m.set(ids.loopIn, 0.0);
    std::size_t after = 0;
    for (int k = 0; k < 40; ++k)
        after += block(m, {Msg{0x90, 60, 90, 10}});
    EXPECT_GE(after, 40u);  // at least what passes through
}

} // namespace midi_sequencing_threads_test
} // namespace kestro::test
