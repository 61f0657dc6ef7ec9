/*
 * Checks how an instance handles events posted by its owning thread and by others. Depending on
 * the kind and the posting thread, pushEvent() raises a flag, runs the event at once or queues it
 * for a later idle pass. The tests compare the call journal, the captured log, the recorded
 * message boxes and the fakes before and after such a pass. Posting threads are joined before a
 * test goes on, so the queue's content does not depend on timing. Posts made as the render thread
 * are also checked for heap allocations, since they must make none.
 */
#include "engine/dsp/DSPInfo.h"
#include "engine/files/MessageBox.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/MediaPoolService.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelInstance.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/InstanceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace instance_event_test {

using test::CallJournal;
using test::DeviceModule;
using test::FakeGroup;
using test::FakeMainWindow;
using test::FakePatchbay;
using test::HostedModule;
using test::InstanceFixture;
using test::RecordingModule;

// The join makes it fine for the work to use the caller's locals by reference, and everything it
// posted is in place when this returns.
void onOtherThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
}

// A null module leaves the UID as the value-initialised event has it, for callers that set a UID
// of their own afterwards.
InstanceEvent aboutModule(const Vorbel* module) {
    InstanceEvent event{};
    if (module)
        event.setUID(module->getUID());
    return event;
}

InstanceEvent dspChange(std::int32_t rate, std::int32_t block) {
    InstanceEvent event{};
    event.payload.dsp.sampleRate = rate;
    event.payload.dsp.blockSize = block;
    return event;
}

// The event only points at the bytes, so the vector must outlive it. An empty vector gives a count
// of 0.
InstanceEvent chunkOf(const std::vector<std::uint8_t>& bytes) {
    InstanceEvent event{};
    event.payload.chunk.bytes = bytes.data();
    event.payload.chunk.count = bytes.size();
    return event;
}

// Takes the place of the message box for as long as it lives, so that boxes are recorded instead
// of shown. The action runs inside show(), which lets a test act while the box is open, as the
// event loop of a modal dialog would.
class RecordingMessageBox : public MessageBox {
public:
    struct Shown {
        std::string caption;
        std::string text;
        int kind;
    };
    RecordingMessageBox() { setMessageBox(this); }
    ~RecordingMessageBox() override { setMessageBox(nullptr); }
    void show(const std::string& caption, const std::string& text, int kind) override {
        shown.push_back({caption, text, kind});
        if (action)
            action();
    }
    std::vector<Shown> shown;
    std::function<void()> action;
};

class InstanceEventTest : public InstanceFixture {
protected:
    // The instance is made on the test's own thread, which the tests treat as the owning one. A
    // plain post() then counts as the owner's, and one inside onOtherThread() as foreign.
    void SetUp() override {
        InstanceFixture::SetUp();
        makeInitialised();
    }
    VorbelInstance& inst() { return *instance; }
    void post(int kind, const InstanceEvent* event = nullptr) { inst().pushEvent(kind, event); }
    // Takes the event by value, so a temporary stays alive until the posting thread has been
    // joined.
    void postElsewhere(int kind, InstanceEvent event) {
        onOtherThread([&] { inst().pushEvent(kind, &event); });
    }
    void idle() { inst().OnIdle(0.0); }
    InstanceEvent command(const Vorbel* module, const char* name, const char* argument) {
        InstanceEvent event = aboutModule(module);
        event.setTexts(name, argument);
        return event;
    }

    RecordingMessageBox box;
};

TEST_F(InstanceEventTest, FlagKindsOnlyRaiseTheirFlags) {
    onOtherThread([&] {
        post(RedrawRequest);
        post(LayoutModified);
    });
    // No idle pass has run yet, so the flags can only come from the posts themselves.
    EXPECT_EQ(inst().redrawRequested.load(), 1);
    EXPECT_EQ(inst().layoutModified.load(), 1);
    inst().redrawRequested = 0;

    // Posted while idle handling runs, the flag is raised at once.
    int seenDuringIdle = -1;
    // The box opens while OnIdle() handles the error message, so this post comes from the middle
    // of a pass. A final value of -1 would mean that the box never opened, and 0 that the flag was
    // put off.
    box.action = [&] {
        post(RedrawRequest);
        seenDuringIdle = inst().redrawRequested.load();
    };
    InstanceEvent message{};
    message.setText("boom");
    postElsewhere(ErrorMessage, message);
    idle();
    EXPECT_EQ(seenDuringIdle, 1);
    for (const std::string& line : log.messages())
        EXPECT_EQ(line.find("shouldn't get here"), std::string::npos) << line;
}

TEST_F(InstanceEventTest, CrashAndDSPChangeWaitForIdleEvenOnTheOwningThread) {
    // The setting is written before the instance is built again, so that the new one starts with
    // it.
    writeConfigInt(kCfgDSPFFTSize, 2048);
    instance.reset();
    makeInitialised(44100, 512);
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst(), true));

    // Most other kinds would run at once on this thread. These two must leave the play state and
    // the sample rate alone until idle() runs.
    post(AudioCrash);
    const InstanceEvent change = dspChange(48000, 256);
    post(DSPChange, &change);
    EXPECT_TRUE(playing());
    EXPECT_EQ(inst().getDSPInfo()->sampleRateInt, 44100u);
    EXPECT_TRUE(log.contains("VorbelInstance::pushEvent() id:4"));

    idle();
    EXPECT_FALSE(playing());
    EXPECT_TRUE(log.containsError("OnIdle: Got Audio Thread crash flag, stopping audio!!"));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, "Audio thread processing error!");
    EXPECT_EQ(box.shown[0].text, "We strongly encourage you to save your work now and restart Vorbel.");
    EXPECT_EQ(box.shown[0].kind, kMessageError);
    EXPECT_TRUE(log.contains("OnIdle: user has dismissed crash dialog"));

    // Rate and block size come from the posted change. The FFT size must still be the configured
    // 2048, so applying a change may not put it back to a default.
    const DSPInfo* info = inst().getDSPInfo();
    EXPECT_EQ(info->sampleRateInt, 48000u);
    EXPECT_EQ(info->bufferSize, 256);
    EXPECT_EQ(info->fftSize, 2048u);
    EXPECT_EQ(info->fftOverlap, 2u);
    EXPECT_TRUE(log.contains("OnIdle: DSP change request apply in"));
    EXPECT_TRUE(log.contains("OnIdle: DSP change request apply out"));
    EXPECT_FALSE(playing());  // the crash stopped it; the reset leaves it so
}

// A busy editor or remote control can fill the queue; a report the render
// thread posts then must still not allocate.
TEST_F(InstanceEventTest, RenderThreadReportsFindRoomInAQueueOthersFilled) {
    // Numbering the commands lets the end of the test show that none was lost and that the last
    // one posted is the last one run.
    for (std::size_t n = 0; n < VorbelInstance::kReservedEvents; ++n)
        postElsewhere(ModuleCommand, command(a, "fill", std::to_string(n).c_str()));
    std::size_t allocations = 0;
    TraceLog::setSink(nullptr);  // capturing the log line would allocate
    onOtherThread([&] {
        // Built before the counter starts, so that only the posts themselves are measured.
        const InstanceEvent change = dspChange(48000, 256);
        test::AllocationCounter counter;
        for (std::size_t n = 0; n < VorbelInstance::kRenderHeadroom; ++n)
            inst().pushEvent(DSPChange, &change);
        inst().pushEvent(AudioCrash, nullptr);
        allocations = counter.count();
    });
    TraceLog::setSink(&log);
    // Where allocations cannot be counted, only this check is left out; the rest of the test still
    // holds.
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }

    idle();
    CallJournal filled;
    // The journal may hold other calls, so only those starting with the prefix are kept: rfind()
    // with position 0 can match nowhere but at the start.
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(filled),
                 [](const std::string& call) { return call.rfind("a:executeCommand fill ", 0) == 0; });
    ASSERT_EQ(filled.size(), VorbelInstance::kReservedEvents);
    EXPECT_EQ(filled.back(), "a:executeCommand fill " + std::to_string(VorbelInstance::kReservedEvents - 1));
    EXPECT_EQ(inst().getDSPInfo()->sampleRateInt, 48000u);
}

// Runs posts on a thread marked as the render thread; the heap allocations
// they made there.
std::size_t onRenderThread(const std::function<void()>& posts) {
    std::size_t allocations = 0;
    onOtherThread([&] {
        // The mark is set on the new thread itself, because that is the thread that posts.
        const bool was = TraceLog::markRenderThread(true);
        {
            // Starts after the thread is running and marked, which keeps the cost of creating it
            // out of the count.
            const test::AllocationCounter counter;
            posts();
            allocations = counter.count();
        }
        TraceLog::markRenderThread(was);
    });
    return allocations;
}

// A fast link to a Constant's "Value" renames the module on every change,
// and renames were never merged: past 48 between two idle passes the render
// thread grew the queue, and every name was applied in turn. A module's
// rename still queued now takes the newer name in its place.
TEST_F(InstanceEventTest, RenderThreadRenamesKeepOnePlaceForEachModule) {
    // Queued first, so that b already holds a place in front of a when the render thread starts
    // renaming.
    InstanceEvent fromElsewhere = aboutModule(b);
    fromElsewhere.setText("b elsewhere");
    postElsewhere(Rename, fromElsewhere);
    const std::size_t allocations = onRenderThread([&] {
        // Two events and one stack buffer serve all 200 posts, so the loop adds no allocation of
        // its own to the count.
        InstanceEvent renames[2] = {aboutModule(a), aboutModule(b)};
        char text[16];
        for (int n = 0; n < 200; ++n) {
            // Even numbers rename a and odd ones b, so the last names are "a 198" and "b 199".
            std::snprintf(text, sizeof text, "%c %d", n % 2 ? 'b' : 'a', n);
            renames[n % 2].setText(text);
            inst().pushEvent(Rename, &renames[n % 2]);
        }
    });
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    idle();
    CallJournal names;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(names),
                 [](const std::string& call) { return call.find(":applyName ") != std::string::npos; });
    // Of 201 renames two are left. b comes first because "b 199" took over the place of "b
    // elsewhere"; queuing it anew would have put it behind a.
    EXPECT_EQ(names, (CallJournal{"b:applyName b 199", "a:applyName a 198"}));
    EXPECT_FALSE(log.mentions("dropped"));

    // Once taken by the idle pass, the next rename queues again.
    onRenderThread([&] {
        // The entry for a left the queue with the last pass. This rename must get a place of its
        // own and not be merged into one that has already been applied.
        InstanceEvent rename = aboutModule(a);
        rename.setText("a again");
        inst().pushEvent(Rename, &rename);
    });
    idle();
    EXPECT_EQ(journal.back(), "a:applyName a again");
}

// Other events from the render thread past the room the queue keeps for
// crash and DSP-change reports are dropped rather than grown for (the
// render thread doubled the queue before); the idle pass says how many and
// grows the queue, so the next burst of that size fits.
TEST_F(InstanceEventTest, TheRenderThreadNeverGrowsTheQueue) {
    // The render thread may fill the queue with other events only up to this number; the headroom
    // above it stays free for crash and DSP-change reports.
    const std::size_t fits = VorbelInstance::kReservedEvents - VorbelInstance::kRenderHeadroom;
    // Posts 100 numbered commands and then one DSP change. The change comes last, so it has to
    // find its room after commands have already been turned away.
    const auto burst = [&](const char* name) {
        return onRenderThread([&] {
            char argument[16];
            for (std::size_t n = 0; n < 100; ++n) {
                std::snprintf(argument, sizeof argument, "%zu", n);
                const InstanceEvent event = command(a, name, argument);
                inst().pushEvent(ModuleCommand, &event);
            }
            const InstanceEvent change = dspChange(48000, 256);
            inst().pushEvent(DSPChange, &change);
        });
    };
    // The space that ends the prefix keeps a burst's name from matching a longer name that begins
    // the same way.
    const auto ran = [&](const char* name) {
        const std::string prefix = std::string("a:executeCommand ") + name + " ";
        return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [&](const std::string& call) {
            return call.rfind(prefix, 0) == 0;
        }));
    };
    TraceLog::setSink(nullptr);  // the DSP change's log line would allocate
    const std::size_t first = burst("first");
    TraceLog::setSink(&log);
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(first, 0u);
    }
    idle();
    // Commands 0 to fits - 1 ran, so the newest are dropped and the oldest kept. The other 100 -
    // fits appear in the log line, while the DSP change still got through.
    EXPECT_EQ(ran("first"), fits);
    EXPECT_EQ(journal[fits - 1], "a:executeCommand first " + std::to_string(fits - 1));
    EXPECT_EQ(inst().getDSPInfo()->sampleRateInt, 48000u);
    EXPECT_TRUE(log.containsError("VorbelInstance::OnIdle() " + std::to_string(100 - fits) +
                                  " events from the render thread dropped: the event queue was full"));

    // Cleared so that a "dropped" line found later could only come from the second burst.
    log.clear();
    TraceLog::setSink(nullptr);
    const std::size_t second = burst("second");
    TraceLog::setSink(&log);
    if (test::AllocationCounter::available()) {
        // The idle pass did the growing, so the render thread now finds room for all 100 commands
        // and still allocates nothing.
        EXPECT_EQ(second, 0u);
    }
    idle();
    EXPECT_EQ(ran("second"), 100u);
    EXPECT_FALSE(log.mentions("dropped"));
}

TEST_F(InstanceEventTest, ACrashReportDoesNotRestartAnInstanceStoppedMeanwhile) {
    FakeMainWindow window(inst());
    window.open();
    // In the first round the crash report finds the instance playing and stops it with one toggle
    // through the window. In the second it has already been stopped, and a toggle would start it
    // again.
    for (bool stoppedMeanwhile : {false, true}) {
        SCOPED_TRACE(stoppedMeanwhile);
        window.toggles = 0;
        ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst(), true));
        onOtherThread([&] { post(AudioCrash); });
        if (stoppedMeanwhile)
            DeviceManager::instance().setPlaying(&inst(), false);
        idle();
        EXPECT_FALSE(playing());
        EXPECT_EQ(window.toggles, stoppedMeanwhile ? 0 : 1);
    }
    window.close();
}

TEST_F(InstanceEventTest, OtherKindsRunAtOnceOnTheOwningThreadAndLaterElsewhere) {
    const InstanceEvent here = command(a, "now", "1");
    post(ModuleCommand, &here);
    // No idle pass has run: the command was carried out inside pushEvent().
    EXPECT_EQ(journal, CallJournal{"a:executeCommand now 1"});

    journal.clear();
    postElsewhere(ModuleCommand, command(a, "first", "x"));
    postElsewhere(ModuleCommand, command(b, "second", "y"));
    EXPECT_TRUE(journal.empty());
    idle();
    // The two commands go to different modules and still run in the order they were posted.
    EXPECT_EQ(journal, (CallJournal{"a:executeCommand first x", "b:executeCommand second y"}));
    journal.clear();
    // A second pass shows that handled events have left the queue.
    idle();
    EXPECT_TRUE(journal.empty());
}

TEST_F(InstanceEventTest, OnlyTheNewestChunkFromAnotherThreadIsLoaded) {
    // The chunks differ in length as well as in content, so a mix of old and new bytes would show.
    const std::vector<std::uint8_t> first{1, 2, 3};
    const std::vector<std::uint8_t> second{4, 5, 6, 7};
    postElsewhere(LoadChunk, chunkOf(first));
    postElsewhere(LoadChunk, chunkOf(second));
    // Both posts are logged, although only the second chunk will be loaded.
    EXPECT_EQ(log.count("VorbelInstance::pushEvent() id:10"), 2u);
    EXPECT_TRUE(document().chunks.empty());
    idle();
    EXPECT_EQ(document().chunks, std::vector<std::vector<std::uint8_t>>{second});
    idle();
    EXPECT_EQ(document().chunks.size(), 1u);

    // On the owning thread the document reads the poster's own bytes.
    const InstanceEvent direct = chunkOf(first);
    post(LoadChunk, &direct);
    ASSERT_EQ(document().chunkAddresses.size(), 2u);
    EXPECT_EQ(document().chunkAddresses[1], first.data());
}

TEST_F(InstanceEventTest, AChunkPostedWhileOneLoadsLeavesItsBytesAlone) {
    const std::vector<std::uint8_t> first{1, 2, 3, 4};
    const std::vector<std::uint8_t> second{9, 9, 9, 9};
    std::vector<std::uint8_t> readAfterPost;
    document().duringChunk = [&](const std::uint8_t* bytes, std::uint64_t count) {
        // The document calls this for every chunk it loads. The copy is filled by the first call,
        // so the second load posts nothing more.
        if (!readAfterPost.empty())
            return;
        postElsewhere(LoadChunk, chunkOf(second));
        // Copied only after the other thread has posted. If the waiting chunk shared a buffer with
        // the one being loaded, 9s would appear here.
        readAfterPost.assign(bytes, bytes + count);
    };
    postElsewhere(LoadChunk, chunkOf(first));
    idle();
    EXPECT_EQ(readAfterPost, first);
    // The chunk posted during the load was not lost; it waits for this pass.
    idle();
    EXPECT_EQ(document().chunks, (std::vector<std::vector<std::uint8_t>>{first, second}));
}

TEST_F(InstanceEventTest, PlayRequestsFollowThePlayState) {
    // Wrong state at posting: dropped without a trace in the queue.
    post(StopRequest);
    onOtherThread([&] { post(StopRequest); });
    idle();
    EXPECT_FALSE(log.contains("OnIdle: stop request apply in"));
    EXPECT_EQ(device.stops, 0);

    // Right state at posting, wrong at idle: dropped by OnIdle.
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst(), true));
    onOtherThread([&] { post(StopRequest); });
    onOtherThread([&] { post(StartRequest); });  // playing: dropped
    // This call accounts for the one device stop counted below; the stop request still in the
    // queue must not add a second.
    DeviceManager::instance().setPlaying(&inst(), false);
    idle();
    EXPECT_FALSE(log.contains("OnIdle: stop request apply in"));
    EXPECT_EQ(device.stops, 1);

    // Applied from the queue, with its lines.
    onOtherThread([&] { post(StartRequest); });
    // The request was accepted but is only queued, so nothing plays until the idle pass.
    EXPECT_FALSE(playing());
    idle();
    EXPECT_TRUE(playing());
    EXPECT_TRUE(log.contains("OnIdle: start request apply in"));
    EXPECT_TRUE(log.contains("OnIdle: start request apply out"));

    // At once on the owning thread, without them; through the editor when open.
    FakeMainWindow window(inst());
    window.open();
    log.clear();
    post(StopRequest);
    EXPECT_FALSE(playing());
    // With an editor open the request goes through the window's own play switch, which counts the
    // toggle.
    EXPECT_EQ(window.toggles, 1);
    EXPECT_FALSE(log.contains("OnIdle: stop request apply in"));
    window.close();
}

TEST_F(InstanceEventTest, ARenameRedrawsOnlyThePatchbayShowingTheModule) {
    FakeMainWindow window(inst());
    FakePatchbay patchbay;
    window.open(&patchbay);
    FakeGroup elsewhere("elsewhere", nullptr);
    // In the first round the patchbay shows the top group, which holds a; in the second it shows a
    // different group. The name is applied both times.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        patchbay.current = shown ? top().token() : elsewhere.token();
        // Both flags are cleared so that each round sees only what its own rename raised.
        inst().redrawRequested = 0;
        inst().layoutModified = 0;
        InstanceEvent rename = aboutModule(a);
        rename.setText(shown ? "Shown" : "Hidden");
        postElsewhere(Rename, rename);
        idle();
        EXPECT_EQ(journal.back(), shown ? "a:applyName Shown" : "a:applyName Hidden");
        EXPECT_EQ(inst().redrawRequested.load(), shown ? 1 : 0);
        // The layout counts as modified in both rounds, because the new name belongs to it whether
        // or not the module is on view.
        EXPECT_EQ(inst().layoutModified.load(), 1);
    }
    window.close();
}

// A name too long for the event (a module renamed to 300 letters é) is cut
// before the letter that would not fit whole: half of it made the name no
// UTF-8, which the window showed empty and the saved layout garbled.
TEST_F(InstanceEventTest, ALongNameIsCutBeforeALetterThatWouldNotFit) {
    // The count is in letters, not bytes: 300 letters of 2 bytes make 600 bytes.
    const auto repeat = [](const char* letter, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += letter;
        return out;
    };
    struct Case {
        std::string text;
        std::size_t room;  // bytes the event keeps
        std::string kept;
    };
    // With 511 bytes of room, 255 two-byte letters take 510 and a 256th would need 512, so one
    // byte stays unused; a leading "x" makes it exactly 511. Four-byte letters stop at 127, or 508
    // bytes, and in the half-size room of 255 at 63, or 252 bytes. A run of bytes with no letter
    // start in it is cut at the full room, and a text that fits is left alone.
    const Case cases[] = {
        {repeat("\xc3\xa9", 300), 511, repeat("\xc3\xa9", 255)},            // 2 bytes: 510 kept
        {"x" + repeat("\xc3\xa9", 300), 511, "x" + repeat("\xc3\xa9", 255)},  // fits to the byte
        {repeat("\xe6\x97\xa5", 200), 511, repeat("\xe6\x97\xa5", 170)},    // 3 bytes: 510
        {"x" + repeat("\xe6\x97\xa5", 200), 511, "x" + repeat("\xe6\x97\xa5", 170)},
        {repeat("\xf0\x9f\x8e\xb9", 200), 511, repeat("\xf0\x9f\x8e\xb9", 127)},  // 4 bytes: 508
        {repeat("\xf0\x9f\x8e\xb9", 100), 255, repeat("\xf0\x9f\x8e\xb9", 63)},
        {std::string(600, 'a'), 511, std::string(511, 'a')},
        {std::string(600, '\x80'), 511, std::string(511, '\x80')},  // no UTF-8: cut where it falls
        {repeat("\xc3\xa9", 10), 511, repeat("\xc3\xa9", 10)},
    };
    for (const Case& c : cases) {
        InstanceEvent event{};
        // The room tells which field is meant: the single text, or the pair of texts that each get
        // half the space. One byte of a field is not available to the text.
        if (c.room == InstanceEvent::kTextSize - 1) {
            event.setText(c.text);
            EXPECT_EQ(std::string(event.payload.text), c.kept) << c.text.size();
        } else {
            event.setTexts(c.text, c.text);
            EXPECT_EQ(std::string(event.payload.texts.first), c.kept) << c.text.size();
            EXPECT_EQ(std::string(event.payload.texts.second), c.kept) << c.text.size();
        }
    }
    // The same cut seen from end to end, through the queue and into the module's name.
    InstanceEvent rename = aboutModule(a);
    rename.setText(repeat("\xc3\xa9", 300));
    postElsewhere(Rename, rename);
    idle();
    EXPECT_EQ(journal.back(), "a:applyName " + repeat("\xc3\xa9", 255));
}

TEST_F(InstanceEventTest, GroupNavigationGoesThroughTheUndoHistory) {
    FakeGroup* inner = nullptr;
    // The builder runs when an instance is initialised, so the old instance goes first and a new
    // one is made once the builder has been replaced.
    instance.reset();
    // The old builder is copied into the capture before the assignment takes effect, so the new
    // one can call it and then add its own group. Calling services.builder here would call this
    // lambda again.
    services.builder = [&, previous = services.builder](VorbelInstance& i, FakeGroup& group) {
        previous(i, group);
        inner = &group.add<FakeGroup>(i, "inner", &journal);
    };
    makeInitialised();
    FakeMainWindow window(inst());
    FakePatchbay patchbay;
    patchbay.current = top().token();

    // No patchbay, a read-only group, a module that is no group: nothing.
    InstanceEvent enter = aboutModule(inner);
    post(EnterGroup, &enter);
    window.open(&patchbay);
    // Now a patchbay is open, so only the read-only mark can hold this event back.
    inner->readOnly = true;
    post(EnterGroup, &enter);
    const InstanceEvent notAGroup = aboutModule(a);
    post(EnterGroup, &notAGroup);
    EXPECT_TRUE(processor().groupChanges.empty());

    inner->readOnly = false;
    post(EnterGroup, &enter);
    ASSERT_EQ(processor().groupChanges.size(), 1u);
    // The request is recorded as a move from the group on show to the target, which is what the
    // history needs to go back.
    EXPECT_EQ(processor().groupChanges[0].shown, top().token());
    EXPECT_EQ(processor().groupChanges[0].target, inner->token());
    EXPECT_EQ(processor().groupChanges[0].instance, &inst());

    // Leaving while a layout loads: ignored here, applied from the queue.
    patchbay.current = inner->token();
    inst().loading = 1;
    // Leaving names no module. The target comes from the group the patchbay shows, here from inner
    // to the top group that contains it.
    const InstanceEvent leave{};
    post(LeaveGroup, &leave);
    EXPECT_EQ(processor().groupChanges.size(), 1u);
    postElsewhere(LeaveGroup, leave);
    idle();
    ASSERT_EQ(processor().groupChanges.size(), 2u);
    EXPECT_EQ(processor().groupChanges[1].shown, inner->token());
    EXPECT_EQ(processor().groupChanges[1].target, top().token());
    inst().loading = 0;
    window.close();
}

TEST_F(InstanceEventTest, MissingRecordsAndUnknownKindsAreReported) {
    // The first four kinds need data from the event and get none; 30 and -1 are not kinds at all.
    // Each is reported within the post, with no idle pass.
    for (int kind : {int{DSPChange}, int{ErrorMessage}, int{ModuleCommand}, int{LoadChunk}, 30, -1}) {
        SCOPED_TRACE(kind);
        log.clear();
        post(kind, nullptr);
        EXPECT_TRUE(log.containsError("bad event:" + std::to_string(kind)));
    }
    std::vector<std::uint8_t> none;
    // An event that is present but whose byte count has no bytes behind it is turned down just
    // like a missing one.
    InstanceEvent broken = chunkOf(none);
    broken.payload.chunk.count = 16;  // bytes that are not there
    post(LoadChunk, &broken);
    EXPECT_TRUE(log.containsError("bad event:10"));

    log.clear();
    // This time there is an event to read, so kind 30 gets past the check for a missing record and
    // is reported as unknown instead.
    const InstanceEvent unknown{};
    post(30, &unknown);
    EXPECT_TRUE(log.contains("VorbelInstance::pushEvent() id:30"));
    // An event about a module that is not there does nothing, silently.
    InstanceEvent gone = command(nullptr, "x", "y");
    // A UID is present, but no module of this instance carries it.
    gone.setUID("UID_999999");
    post(ModuleCommand, &gone);
    idle();
    EXPECT_TRUE(log.containsError("Unknown event! (30)"));
    EXPECT_TRUE(box.shown.empty());
    // Of everything since the log was cleared, only the unknown kind may have caused an error, so
    // the command for the absent module left none.
    for (const auto& entry : log.entries()) {
        if (entry.level == LogLevel::Error) {
            EXPECT_EQ(entry.message, "Unknown event! (30)");
        }
    }
}

TEST_F(InstanceEventTest, TextsFilledToTheBrimAreReadWithinTheirRoom) {
    InstanceEvent event = aboutModule(a);
    // Written directly because setTexts() would cut the text to 255 bytes. With all 256 filled
    // there is no terminator, and a read of the first text that ran on would bring in the d's of
    // the second.
    std::memset(event.payload.texts.first, 'c', InstanceEvent::kHalfTextSize);
    std::memset(event.payload.texts.second, 'd', InstanceEvent::kHalfTextSize);
    postElsewhere(ModuleCommand, event);
    idle();
    const std::string expected =
        "a:executeCommand " + std::string(256, 'c') + " " + std::string(256, 'd');
    EXPECT_EQ(journal, CallJournal{expected});
}

// Adds a hosted module and a device module to the usual tree, for events that only those classes
// understand.
class ModuleEventTest : public InstanceEventTest {
protected:
    void SetUp() override {
        // Calls the base fixture and not InstanceEventTest::SetUp(), which would build the
        // instance before the builder had been extended.
        InstanceFixture::SetUp();
        services.builder = [this, previous = services.builder](VorbelInstance& i, FakeGroup& group) {
            previous(i, group);
            hosted = &group.add<HostedModule>(i, "hosted", &journal);
            deviceModule = &group.add<DeviceModule>(i, "device", &journal);
        };
        makeInitialised();
    }
    // Four different values, so that a lost or swapped one is noticed where they arrive.
    InstanceEvent withInts(const Vorbel* module) {
        InstanceEvent event = aboutModule(module);
        for (int i = 0; i < 4; ++i)
            event.payload.ints[i] = i + 1;
        return event;
    }

    // Both are set by the builder during makeInitialised() and belong to the module tree, so they
    // are valid only while the instance lives.
    HostedModule* hosted = nullptr;
    DeviceModule* deviceModule = nullptr;
};

TEST_F(ModuleEventTest, WindowsAndCommands) {
    FakeMainWindow window(inst());
    const InstanceEvent open = aboutModule(a);
    // Without an editor there is no window to act as parent; the same event posted once the window
    // is open hands that window over.
    post(OpenUI, &open);
    EXPECT_EQ(a->openParent, nullptr);
    window.open();
    post(OpenUI, &open);
    EXPECT_EQ(a->openParent, window.asWindow());
    post(CloseUI, &open);
    EXPECT_EQ(journal.back(), "a:showUI off");

    InstanceEvent replace = aboutModule(b);
    replace.setText("TypeX");
    post(ReplaceModule, &replace);
    // The event names only the module and the new type. The parent group is looked up while it is
    // handled.
    ASSERT_EQ(processor().replaces.size(), 1u);
    EXPECT_EQ(processor().replaces[0].parent, top().token());
    EXPECT_EQ(processor().replaces[0].module, b);
    EXPECT_EQ(processor().replaces[0].typeId, "TypeX");
    EXPECT_EQ(processor().replaces[0].instance, &inst());

    journal.clear();
    InstanceEvent config{};
    config.setTexts("MIDI.port", "1");
    // This event names no module and reaches all four, in the order they were added to the group.
    postElsewhere(ConfigChanged, config);
    idle();
    EXPECT_EQ(journal, (CallJournal{"a:configChanged MIDI.port=1", "b:configChanged MIDI.port=1",
                                    "hosted:configChanged MIDI.port=1", "device:configChanged MIDI.port=1"}));
    window.close();
}

TEST_F(ModuleEventTest, PortChangesGoToThePatchbayOrTheModule) {
    const InstanceEvent io = withInts(hosted);
    const InstanceEvent pins = withInts(deviceModule);
    // With no patchbay open the modules apply the change themselves, once each.
    post(HostedIOChanged, &io);
    post(DevicePinsChanged, &pins);
    EXPECT_EQ(hosted->ioChanges, 1);
    EXPECT_EQ(deviceModule->rebuilds, 1);
    // A module of the wrong class: nothing.
    const InstanceEvent wrong = withInts(a);
    post(HostedIOChanged, &wrong);
    post(DevicePinsChanged, &wrong);

    FakeMainWindow window(inst());
    FakePatchbay patchbay;
    window.open(&patchbay);
    post(HostedIOChanged, &io);
    post(DevicePinsChanged, &pins);
    // Still 1: neither the event for the wrong class nor those sent with a patchbay open reached
    // the modules. An open patchbay takes the change in their place, so it is not applied twice.
    EXPECT_EQ(hosted->ioChanges, 1);
    EXPECT_EQ(deviceModule->rebuilds, 1);
    ASSERT_EQ(patchbay.moduleRefreshes.size(), 1u);
    EXPECT_EQ(patchbay.moduleRefreshes[0].first, hosted);
    EXPECT_EQ(patchbay.moduleRefreshes[0].second, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    ASSERT_EQ(patchbay.deviceRefreshes.size(), 1u);
    EXPECT_EQ(patchbay.deviceRefreshes[0].first, deviceModule);
    window.close();
}

TEST_F(ModuleEventTest, MessagesLogsAndMediaFiles) {
    InstanceEvent text{};
    text.setText("Disk full");
    post(ErrorMessage, &text);
    EXPECT_TRUE(log.containsError("Disk full"));
    // This kind both logs the text and shows it. LogError below only logs, so the number of boxes
    // stays at 1.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Disk full");
    EXPECT_EQ(box.shown[0].kind, kMessageError);

    log.clear();
    text.setText("Plain error");
    postElsewhere(LogError, text);
    idle();
    EXPECT_TRUE(log.containsError("Plain error"));
    EXPECT_EQ(box.shown.size(), 1u);

    text.setText("/media/loop.wav");
    post(MediaPoolAdd, &text);
    EXPECT_TRUE(log.containsError("VorbelInstance: no media pool for /media/loop.wav"));
    // A module wrote the file: a copy the pool holds is read again.
    struct Pool : MediaPoolService {
        // Loads and reloads go to separate lists, so a file handed to the wrong call would show.
        void internalizeIEEE(const std::string& path) override { loaded.push_back(path); }
        void reloadWritten(const std::string& path) override { reloaded.push_back(path); }
        void unload(const std::string&) override {}
        std::vector<std::string> loaded, reloaded;
    } pool;
    MediaPoolService::install(&pool);
    postElsewhere(MediaPoolAdd, text);
    idle();
    // The pool is a local, so it is uninstalled before it goes out of scope.
    MediaPoolService::install(nullptr);
    EXPECT_TRUE(pool.loaded.empty());
    EXPECT_EQ(pool.reloaded, std::vector<std::string>{"/media/loop.wav"});
}

// A host that never pumps GUI idle (an offline render without a display)
// must still follow a block-size change reported by the render thread.
TEST_F(InstanceEventTest, DSPChangesAlsoApplyWithoutGuiIdle) {
    struct Counter : NonGuiIdleListener {
        void onNonGuiIdle() override { ++calls; }
        int calls = 0;
    } housekeeping;
    inst().addNonGuiIdleListener(&housekeeping);

    // Queued ahead of the DSP change, so applying the change means picking it out from behind an
    // event that has to stay.
    postElsewhere(ModuleCommand, command(a, "kept", "1"));
    postElsewhere(DSPChange, dspChange(48000, 256));
    inst().onNonGuiIdle();
    EXPECT_EQ(inst().getDSPInfo()->bufferSize, 256);
    EXPECT_EQ(housekeeping.calls, 1);
    const std::string kept = "a:executeCommand kept 1";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), kept), 0);  // other events still wait for OnIdle

    postElsewhere(DSPChange, dspChange(44100, 128));
    // Starts at a value the call should not return, so the 0 checked below must come from the
    // call.
    std::size_t appliedElsewhere = 99;
    onOtherThread([&] { appliedElsewhere = inst().applyPendingDSPChanges(); });
    // A thread that does not own the instance applies nothing and leaves the change queued, so the
    // owner's call below still finds it.
    EXPECT_EQ(appliedElsewhere, 0u);
    EXPECT_EQ(inst().getDSPInfo()->bufferSize, 256);
    EXPECT_EQ(inst().applyPendingDSPChanges(), 1u);
    EXPECT_EQ(inst().getDSPInfo()->bufferSize, 128);
    EXPECT_EQ(inst().getDSPInfo()->sampleRateInt, 44100u);

    idle();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), kept), 1);
    // Two changes were posted and two were applied, both before this idle pass, which therefore
    // found only the command left.
    EXPECT_EQ(log.count("OnIdle: DSP change request apply in"), 2u);
    // The listener is a local and must be taken out before it is destroyed.
    inst().removeNonGuiIdleListener(&housekeeping);
}

TEST_F(InstanceEventTest, ANestedIdleCallKeepsTheOrder) {
    InstanceEvent message{};
    message.setText("modal");
    // Starts as true, so the test also fails if the box never opens.
    bool commandRanDuringBox = true;
    box.action = [&] {
        // The command is still waiting at this point. If the nested pass ran it, it would overtake
        // the message being shown.
        idle();  // the modal box's own event loop
        commandRanDuringBox = !journal.empty();
    };
    postElsewhere(ErrorMessage, message);
    postElsewhere(ModuleCommand, command(a, "after", "box"));
    idle();
    EXPECT_FALSE(commandRanDuringBox);
    EXPECT_EQ(journal, CallJournal{"a:executeCommand after box"});
}

TEST_F(InstanceEventTest, TheHostTimerDrivesBothIdleTicks) {
    // The old instance goes and the timer is set up before a new one is made, so that the new
    // instance starts with a timer on simulated time.
    instance.reset();
    const double start = 1000.0;
    HostGUITimer::instance().setUpAt(start);
    makeInitialised();
    struct Counter : NonGuiIdleListener {
        void onNonGuiIdle() override { ++calls; }
        int calls = 0;
    } housekeeping;
    inst().addNonGuiIdleListener(&housekeeping);
    postElsewhere(ModuleCommand, command(a, "timer", "1"));

    // 0.2 seconds is longer than the period of either tick, 1/15 second for the GUI group and 1/10
    // for the non-GUI one, so a single timer call sets off both.
    HostGUITimer::instance().onTimerAt(start + 0.2);
    EXPECT_EQ(journal, CallJournal{"a:executeCommand timer 1"});
    EXPECT_EQ(housekeeping.calls, 1);
    inst().removeNonGuiIdleListener(&housekeeping);
}

TEST_F(InstanceEventTest, IdleTicksTheInstanceGroupOnlyWithoutAnEditor) {
    struct Counter : GuiIdleListener {
        void OnIdle(double) override { ++calls; }
        int calls = 0;
    } listener;
    inst().addGuiIdleListener(&listener);
    FakeMainWindow window(inst());
    window.open();
    // The elapsed time passed to idle() is 0, so the wait has to pass on the real clock, which
    // limits the instance group's rate.
    const auto until = [](int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); };
    // At 60 ticks a second the group would be due about six times in 100 ms, so 0 calls means that
    // the open editor held it back.
    for (auto end = until(100); std::chrono::steady_clock::now() < end;) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(listener.calls, 0);
    window.close();
    // Ends with the first call; the 60 seconds only limit how long a failing run can take.
    for (auto end = until(60000); listener.calls == 0 && std::chrono::steady_clock::now() < end;) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(listener.calls, 0);
    inst().removeGuiIdleListener(&listener);
}

} // namespace instance_event_test
} // namespace kestro
