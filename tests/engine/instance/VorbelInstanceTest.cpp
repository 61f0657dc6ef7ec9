/*
 * Exercises the life of a VorbelInstance, from init through playing, offline switching and DSP
 * resets to destruction, against fake services, a fake layout and a fake device. Preferences and
 * the layout builder have to be set before init(), which reads the keys and runs the builder.
 * After that a test drives the instance and compares the call journal, the log and the device
 * counters with what it expects. Journal and log keep growing until cleared, so tests clear them
 * just before the step being checked. Tests that build one instance per case destroy it at the end
 * of each pass, so two do not overlap.
 */
#include "engine/instance/VorbelInstance.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/sync/FFTSync.h"
#include "engine/sync/SyncSourceManager.h"
#include "platform/fft/FFTReal.h"
#include "tests/fixtures/InstanceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace vorbel_instance_test {

using test::CallJournal;
using test::FakeGroup;
using test::FakeMainWindow;
using test::InstanceFixture;
using test::lifecycleLine;
using test::RecordingModule;

// Adds layout and search helpers to the fixture. withConnectors() has to run before init(),
// because it changes the builder that init() uses, while addReplaced() has to run after it,
// because it hands the module the instance's DSPInfo.
class VorbelInstanceTest : public InstanceFixture {
protected:
    // Adds connectors "in" and "out" to the default layout.
    void withConnectors() {
        // The init-capture copies the old builder before the assignment replaces it. Calling
        // services.builder from inside the lambda instead would call the lambda itself without
        // end.
        services.builder = [this, previous = services.builder](VorbelInstance& inst, FakeGroup& group) {
            previous(inst, group);
            // The connectors go into the group's own input and output slots and not among its
            // children, so tests can tell the two kinds apart by where they come in the journal
            // order.
            for (auto [slot, name] : {std::pair{&group.input, "in"}, std::pair{&group.output, "out"}}) {
                *slot = std::make_unique<RecordingModule>(name, &journal);
                (*slot)->init(&inst, inst.getDSPInfo());
            }
        };
    }
    // A module a replace command took out of the layout.
    RecordingModule* addReplaced(bool* deleted = nullptr) {
        // Pushing the raw pointer into replacedVorbels hands ownership to the instance, whose
        // destructor deletes the module. Tests must not delete it. The optional flag lets them see
        // the deletion, so it has to outlive the instance.
        auto* module = new RecordingModule("r", &journal);
        module->init(instance.get(), instance->getDSPInfo());
        module->deleted = deleted;
        instance->replacedVorbels.push_back(module);
        return module;
    }
    // Gives the position of the first match, or lines.size() when the line is absent. An absent
    // line therefore sorts after every present one.
    static std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

TEST_F(VorbelInstanceTest, InitBuildsTheServicesFromTheHostFields) {
    // Creates the host timer's two idle groups, so the listener counts below have something to
    // read. Without this call guiGroup() is null.
    HostGUITimer::instance().setUp();
    VorbelInstance& inst = make(48000, 256);
    // Only the general key is set here, so the size of 2048 also shows the fallback from the
    // plugin key. Overlap and precision have no key at all and take the defaults 2 and 0.
    writeConfigInt(kCfgDSPFFTSize, 2048);
    inst.init();

    DSPInfo* info = inst.getDSPInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sampleRateInt, 48000u);
    EXPECT_EQ(info->bufferSize, 256);
    EXPECT_EQ(info->fftSize, 2048u);
    EXPECT_EQ(info->fftOverlap, 2u);
    EXPECT_EQ(info->higherPrecision, 0);
    EXPECT_EQ(info->offline.load(), 0);
    EXPECT_EQ(info->clock, nullptr);  // the instance's own clock serves
    ASSERT_NE(inst.getFFTSync(), nullptr);
    EXPECT_EQ(inst.getFFTSync()->period(), FFTSync::periodFor(2048, 2, 256));
    EXPECT_EQ(inst.getFFTReal()->length(), 2048u);
    // The scheduler is itself a post-clock listener, so a fresh instance starts at 1 and not 0.
    // The listener test further down subtracts it.
    EXPECT_EQ(inst.getClock()->postListenerCount(), 1u);  // the FFT scheduler
    EXPECT_NEAR(inst.getGuiIdleGroup()->limiter().period(), 1.0 / 60.0, 1e-12);
    EXPECT_NE(inst.getNonGuiIdleGroup(), nullptr);
    EXPECT_NE(inst.getSyncSourceManager(), nullptr);
    EXPECT_TRUE(DeviceManager::instance().isRegistered(&inst));
    EXPECT_EQ(HostGUITimer::instance().guiGroup()->listenerCount(), 1u);
    EXPECT_EQ(HostGUITimer::instance().nonGuiGroup()->listenerCount(), 1u);
    EXPECT_EQ(processor().redoAccelerator, "\tCtrl+Shift+Z");
    EXPECT_EQ(document().processor, inst.getCommandProcessor());
    // makeInitialised() would have cleared the journal. This test calls init() directly so that
    // the first recorded call is still there.
    EXPECT_EQ(journal.front(), "document:openDefaultDocument");
    EXPECT_EQ(top().children.size(), 2u);
    EXPECT_EQ(a->getDSPInfo(), info);
    EXPECT_EQ(services.reWireUpdates, (std::vector<std::pair<std::int32_t, std::int32_t>>{{48000, 256}}));
    EXPECT_EQ(inst.loading, 0);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(log.contains("Config says no processing at startup for plugin mode"));
    EXPECT_TRUE(log.contains(lifecycleLine("VorbelInstance::init()", inst, "in")));
    EXPECT_TRUE(log.contains(lifecycleLine("VorbelInstance::init()", inst, "out")));

    EXPECT_TRUE(inst.isOwningThread());
    // std::launch::async runs the call on another thread, which must not count as the owner. get()
    // waits for the result, so capturing inst by reference is sound.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return inst.isOwningThread(); }).get());
}

TEST_F(VorbelInstanceTest, FFTSettingsPreferThePluginKeys) {
    const struct {
        std::int32_t pluginSize, size, pluginOverlap, overlap, pluginPrecision, precision;  // -1: absent
        std::uint32_t expectSize, expectOverlap;
        std::int32_t expectPrecision;
    } cases[] = {
        {-1, -1, -1, -1, -1, -1, 512, 2, 0},
        {4096, 1024, 8, 4, 1, 0, 4096, 8, 1},
        {-1, 1024, -1, 4, -1, 1, 1024, 4, 1},
        {2048, -1, 16, -1, 0, -1, 2048, 16, 0},
    };
    // Each setting is looked up under its plugin key, then its general key, then falls back to a
    // default. Row two sets both and gets the plugin values 4096, 8 and 1, not 1024, 4 and 0. Row
    // three has only general keys and gets 1024, 4 and 1. Row one has neither and gets 512, 2 and
    // 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectSize);
        // Removes the keys of the previous row, which would otherwise hide the absent ones. It
        // also wipes the auto-process setting from SetUp(), so that is written again.
        Preferences::resetForTests();
        writeConfigInt(kCfgPluginAutoProcess, 0);
        const std::pair<const std::string*, std::int32_t> keys[] = {
            {&kCfgPluginDSPFFTSize, c.pluginSize},
            {&kCfgDSPFFTSize, c.size},
            {&kCfgPluginDSPFFTOverlap, c.pluginOverlap},
            {&kCfgDSPFFTOverlap, c.overlap},
            {&kCfgPluginDSPFFTHigherPrecision, c.pluginPrecision},
            {&kCfgDSPFFTHigherPrecision, c.precision},
        };
        // Zero is a real value and gets written. Only -1 leaves a key absent, which matters for
        // the precision keys, where 0 is one of the settings.
        for (const auto& [key, value] : keys)
            if (value >= 0)
                writeConfigInt(*key, value);
        DSPInfo* info = makeInitialised().getDSPInfo();
        EXPECT_EQ(info->fftSize, c.expectSize);
        EXPECT_EQ(info->fftOverlap, c.expectOverlap);
        EXPECT_EQ(info->higherPrecision, c.expectPrecision);
        // make() constructs the new instance before the assignment drops the old one, so without
        // this reset two instances would exist for a moment.
        instance.reset();
    }
}

TEST_F(VorbelInstanceTest, AutoProcessStartsTheLayout) {
    Preferences::resetForTests();  // "Plugin.autoProcess" absent: on
    VorbelInstance& inst = make();
    inst.init();
    EXPECT_TRUE(log.contains("OnInit Processing at startup is on, so starting audio"));
    EXPECT_TRUE(playing());
    EXPECT_EQ(device.plays, 1);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "a:start"), journal.end());
}

TEST_F(VorbelInstanceTest, InitWorksWithoutIdleGroupsDocumentOrCommandProcessor) {
    // Both flags must be cleared before init(), which asks the services for these objects. The
    // idle groups are absent simply because the host timer was not set up.
    services.makeDocument = false;
    services.makeProcessor = false;
    VorbelInstance& inst = makeInitialised();
    EXPECT_EQ(HostGUITimer::instance().guiGroup(), nullptr);
    EXPECT_EQ(inst.getDocument(), nullptr);
    EXPECT_EQ(inst.getTopGroup(), nullptr);
    EXPECT_TRUE(log.containsError("VorbelInstance::init() no layout document, the layout stays empty"));
    // Everything that needs the layout simply finds none.
    DeviceManager::instance().setPlaying(&inst, false);
    inst.setOffline(true);
    inst.resetStaticDSP(48000, 0, 0, 0, -1);
    EXPECT_EQ(inst.getDSPInfo()->sampleRateInt, 48000u);
    // One event serves both pushes. The test has no expectation after them: passing means that
    // neither event reaches for the absent layout.
    InstanceEvent event{};
    event.setTexts("key", "1");
    inst.pushEvent(ConfigChanged, &event);
    inst.pushEvent(LeaveGroup, &event);
}

TEST_F(VorbelInstanceTest, ASecondInitIsIgnored) {
    VorbelInstance& inst = makeInitialised();
    DSPInfo* info = inst.getDSPInfo();
    inst.init();
    EXPECT_TRUE(log.containsError("VorbelInstance::init() called again, ignored"));
    // The same pointer shows that the context was not rebuilt, and the empty journal shows that
    // the layout was not opened a second time.
    EXPECT_EQ(inst.getDSPInfo(), info);
    EXPECT_TRUE(journal.empty());
}

TEST_F(VorbelInstanceTest, StartAndStopReachOnlyTheDirectChildren) {
    // Puts a module "inner" inside a nested group "g". The journals below hold "g:start" and
    // "g:stop" but no line for "inner", so the instance stops at its direct children and leaves
    // deeper levels to the group.
    services.builder = [this, previous = services.builder](VorbelInstance& inst, FakeGroup& group) {
        previous(inst, group);
        auto& nested = group.add<FakeGroup>(inst, "g", &journal);
        nested.add<RecordingModule>(inst, "inner", &journal);
    };
    VorbelInstance& inst = makeInitialised();
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    EXPECT_EQ(journal, (CallJournal{"a:start", "b:start", "g:start"}));

    journal.clear();
    // Fills the top group's first output with 0.5 over one block of 512 samples, so the zeros
    // found after stopping must have been written by the stop and cannot be left from
    // initialisation.
    Sample* out = top().outputBlock(0);
    std::fill(out, out + 512, Sample(0.5));
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, false));
    EXPECT_EQ(journal, (CallJournal{"a:stop", "b:stop", "g:stop"}));
    EXPECT_TRUE(std::all_of(out, out + 512, [](Sample s) { return s == 0; }));
}

TEST_F(VorbelInstanceTest, SetOfflineReachesChildrenThenConnectors) {
    withConnectors();
    VorbelInstance& pending = make();
    pending.setOffline(true);  // as the shell does before init
    pending.init();
    EXPECT_TRUE(pending.isOffline());
    EXPECT_EQ(pending.getDSPInfo()->offline.load(), 1);
    journal.clear();
    log.clear();

    pending.setOffline(false);
    // Children come first in layout order, then the input connector, then the output connector.
    // The top group itself gets no call.
    EXPECT_EQ(journal, (CallJournal{"a:setOffline", "b:setOffline", "in:setOffline", "out:setOffline"}));
    EXPECT_EQ(a->offlineSeen, 0);  // modules read the new state from the context
    EXPECT_TRUE(log.contains(lifecycleLine("VorbelInstance::setOffline()", pending, "off")));
    pending.setOffline(true);
    EXPECT_EQ(b->offlineSeen, 1);
    EXPECT_TRUE(log.contains(lifecycleLine("VorbelInstance::setOffline()", pending, "on")));
}

TEST_F(VorbelInstanceTest, ResetKeepsWhatIsNotGiven) {
    const struct {
        std::int32_t rate, block, fft, overlap, precision;
        std::uint32_t expectRate;
        std::int32_t expectBlock;
        std::uint32_t expectFFT, expectOverlap;
        std::int32_t expectPrecision;
    } cases[] = {
        {48000, 0, 0, 0, -1, 48000, 512, 1024, 4, 1},
        {96000, 256, 2048, 8, 0, 96000, 256, 2048, 8, 0},
        {22050, 128, 0, 0, -1, 22050, 128, 1024, 4, 1},
    };
    // A 0 for block, FFT size or overlap means keep the current value. Precision uses -1 for that,
    // because 0 is a valid setting, as row two shows. Row one changes only the rate: 44100, 512,
    // 1024, 4 and 1 become 48000, 512, 1024, 4 and 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // These values differ from the defaults 512, 2 and 0, so a reset that fell back to
        // defaults instead of keeping the current settings would be noticed.
        writeConfigInt(kCfgDSPFFTSize, 1024);
        writeConfigInt(kCfgDSPFFTOverlap, 4);
        writeConfigInt(kCfgDSPFFTHigherPrecision, 1);
        VorbelInstance& inst = makeInitialised(44100, 512);
        inst.resetStaticDSP(c.rate, c.block, c.fft, c.overlap, c.precision);
        const DSPInfo* info = inst.getDSPInfo();
        EXPECT_EQ(info->sampleRateInt, c.expectRate);
        EXPECT_EQ(info->bufferSize, c.expectBlock);
        EXPECT_EQ(info->fftSize, c.expectFFT);
        EXPECT_EQ(info->fftOverlap, c.expectOverlap);
        EXPECT_EQ(info->higherPrecision, c.expectPrecision);
        EXPECT_EQ(inst.getFFTReal()->length(), c.expectFFT);
        EXPECT_EQ(inst.getFFTSync()->period(),
                  FFTSync::periodFor(static_cast<std::int32_t>(c.expectFFT),
                                     static_cast<std::int32_t>(c.expectOverlap), c.expectBlock));
        instance.reset();
    }
}

TEST_F(VorbelInstanceTest, ResetGivesEveryModuleTheNewContext) {
    withConnectors();
    VorbelInstance& inst = makeInitialised(44100, 512);
    bool replacedDeleted = false;
    RecordingModule* replaced = addReplaced(&replacedDeleted);
    DSPInfo* old = inst.getDSPInfo();
    struct : FFTSyncListener {
        void fftSyncTick(std::uint64_t) override {}
    } spectral;
    inst.addFFTSyncListener(&spectral);
    // Runs a few blocks before the reset, so that the sample time of 0 checked afterwards comes
    // from the reset and not from an instance that has not processed yet.
    for (int i = 0; i < 3; ++i) {
        DeviceManager::instance().beginBlock(&inst);
        DeviceManager::instance().endBlock(&inst);
    }
    journal.clear();
    log.clear();

    inst.resetStaticDSP(48000, 256, 0, 0, -1);
    DSPInfo* fresh = inst.getDSPInfo();
    EXPECT_NE(fresh, old);
    // The reset works in two passes. First the children and connectors are all warned while the
    // old context is still set. Then each module gets the new context and at once its change call:
    // top group, children, connectors, and last the replaced module. The top group and the
    // replaced module get no warning.
    const CallJournal expected = {
        "a:preDSPInfoChanged", "b:preDSPInfoChanged", "in:preDSPInfoChanged", "out:preDSPInfoChanged",
        "top:resetDSPInfo",    "top:dspInfoChanged",  "a:resetDSPInfo",      "a:dspInfoChanged",
        "b:resetDSPInfo",      "b:dspInfoChanged",    "in:resetDSPInfo",     "in:dspInfoChanged",
        "out:resetDSPInfo",    "out:dspInfoChanged",  "r:resetDSPInfo",      "r:dspInfoChanged",
    };
    EXPECT_EQ(journal, expected);
    for (Vorbel* module : {static_cast<Vorbel*>(&top()), static_cast<Vorbel*>(a), static_cast<Vorbel*>(b),
                           top().input.get(), top().output.get(), static_cast<Vorbel*>(replaced)})
        EXPECT_EQ(module->getDSPInfo(), fresh);
    EXPECT_EQ(a->getChannels(DirectionOutput).size(), 1u);
    // A new scheduler: spectral modules join it again in dspInfoChanged.
    EXPECT_FALSE(inst.removeFFTSyncListener(&spectral));
    // The count stays at 1 because the old scheduler leaves the clock when the new one joins. A
    // leftover scheduler would make it 2.
    EXPECT_EQ(inst.getClock()->postListenerCount(), 1u);
    EXPECT_EQ(DeviceManager::instance().getSampleTime(&inst), 0u);
    EXPECT_EQ(services.reWireUpdates.back(), (std::pair<std::int32_t, std::int32_t>{48000, 256}));
    const std::vector<std::string> lines = log.messages();
    const std::vector<std::string> order = {
        lifecycleLine("VorbelInstance::resetStaticDSP()", inst, "in"),
        "preDSPInfoChanged in",
        "preDSPInfoChanged out",
        "resetDSPInfo in",
        "resetDSPInfo out",
        lifecycleLine("VorbelInstance::resetStaticDSP()", inst, "out"),
    };
    // Compares neighbouring entries, so the six log lines must appear in this order: the reset
    // encloses both passes, and the warning pass ends before the context pass begins.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(indexOf(lines, order[i - 1]), indexOf(lines, order[i])) << order[i];

    // A replaced module stays alive through the reset, since an undo may bring it back only if it
    // still exists, and is deleted together with the instance.
    instance.reset();
    EXPECT_TRUE(replacedDeleted);
}

TEST_F(VorbelInstanceTest, ResetPausesOnlyAPlayingInstance) {
    const struct {
        bool playing;
        bool editor;
    } cases[] = {{false, false}, {true, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << " editor " << c.editor);
        // The device is a fixture member shared by the passes, so its counters are put back before
        // each one.
        device = {};
        VorbelInstance& inst = makeInitialised();
        FakeMainWindow window(inst);
        if (c.editor)
            window.open();
        if (c.playing) {
            ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
        }
        log.clear();
        inst.resetStaticDSP(48000, 0, 0, 0, -1);
        EXPECT_EQ(playing(), c.playing);
        EXPECT_EQ(device.stops, c.playing ? 1 : 0);
        // With playback on, the first play comes from the test and the second from the restart
        // after the reset, giving 2 plays and 1 stop. An idle instance has 0 of both.
        EXPECT_EQ(device.plays, c.playing ? 2 : 0);
        // An open editor is toggled once before and once after the reset, and only if the instance
        // was playing. An idle instance leaves its editor alone.
        EXPECT_EQ(window.toggles, c.playing && c.editor ? 2 : 0);
        EXPECT_EQ(log.contains("reset DSP audio stop"), c.playing);
        EXPECT_EQ(log.contains("reset DSP audio start"), c.playing);
        if (c.editor)
            window.close();
        instance.reset();
    }
}

// Covers the reset that saves the layout to a temporary file, rebuilds the DSP context and reopens
// the file. SetUp() selects it by key and prepares the folder, and the tests tell the two methods
// apart by the journal.
class OldResetTest : public VorbelInstanceTest {
protected:
    void SetUp() override {
        VorbelInstanceTest::SetUp();
        // The folder path is cached, so the cache is dropped before the folder is created and
        // again after it is removed. Otherwise a path found by one test could leak into the next.
        resetTempFolderCache();
        // XDG_DATA_HOME must be set in the test environment, because a std::string cannot be built
        // from a null pointer.
        tempFolder = std::string(std::getenv("XDG_DATA_HOME")) + "/Kestro/Vorbel/Temp";
        std::filesystem::create_directories(tempFolder);
        resetPath = tempFolder + "/resetDSP.vorbel";
        writeConfigInt(kCfgDSPUseOldResetDSP, 1);
    }
    void TearDown() override {
        // Destroys the instance first, while the temporary folder still exists, and removes the
        // folder afterwards.
        VorbelInstanceTest::TearDown();
        std::filesystem::remove_all(tempFolder);
        resetTempFolderCache();
    }
    // Only the new method sends preDSPInfoChanged, so one such line from "a" identifies it. The
    // journal must not hold lines from an earlier reset, which makeInitialised() takes care of.
    bool usedNewMethod() const {
        return std::find(journal.begin(), journal.end(), "a:preDSPInfoChanged") != journal.end();
    }

    std::string tempFolder;
    std::string resetPath;
};

TEST_F(OldResetTest, OnlyExactlyOneSelectsTheOldMethod) {
    const struct {
        std::int32_t useOld;        // -1: absent
        std::int32_t deviceRate;    // -1: absent
        bool oldMethod;
    } cases[] = {{-1, -1, false}, {1, -1, true}, {1, 1, false}, {2, -1, false}, {1, 2, true}};
    // The key must be exactly 1: both absent and 2 give the new method. A device-rate key of 1
    // overrides it, so 1/1 runs the new method, while 1/2 still runs the old one.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useOld << "/" << c.deviceRate);
        Preferences::resetForTests();
        writeConfigInt(kCfgPluginAutoProcess, 0);
        if (c.useOld >= 0)
            writeConfigInt(kCfgDSPUseOldResetDSP, c.useOld);
        if (c.deviceRate >= 0)
            writeConfigInt(kCfgDSPAlwaysUseDeviceSampleRate, c.deviceRate);
        VorbelInstance& inst = makeInitialised();
        log.clear();
        inst.resetStaticDSP(48000, 0, 0, 0, -1);
        EXPECT_EQ(!usedNewMethod(), c.oldMethod);
        // This message depends on the key alone, so in the 1/1 case it is logged together with the
        // one about forcing the new method.
        EXPECT_EQ(log.contains("config set to use old reset DSP method"), c.useOld == 1);
        EXPECT_EQ(log.contains("but set to always use device SR, so forcing it to new method"),
                  c.useOld == 1 && c.deviceRate == 1);
        instance.reset();
    }
}

TEST_F(OldResetTest, SavesReopensAndLeavesNoFileBehind) {
    VorbelInstance& inst = makeInitialised();
    FakeMainWindow window(inst, &journal);
    window.open();
    RecordingModule* replaced = addReplaced();
    bool oldLayoutDeleted = false;
    // The flag sits on the module of the first layout. Reopening runs the builder again, which
    // points "a" at a new module, so the later check on "a" concerns the new layout.
    a->deleted = &oldLayoutDeleted;
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    journal.clear();

    inst.resetStaticDSP(48000, 0, 0, 0, -1);
    EXPECT_FALSE(usedNewMethod());
    const std::size_t toggle = indexOf(journal, "window:toggle");
    const std::size_t save = indexOf(journal, "document:saveDocument " + resetPath);
    const std::size_t open = indexOf(journal, "document:openDocument " + resetPath + " Song.vorbel");
    EXPECT_LT(toggle, save);
    EXPECT_LT(save, open);
    // indexOf() returns the journal size for an absent line, so this proves that the open call
    // happened. Together with the two checks above it proves the save and the toggle as well.
    EXPECT_LT(open, journal.size());
    EXPECT_TRUE(document().savedWithGeometry);
    EXPECT_EQ(document().savedGeometry.w, window.geometry.w);
    EXPECT_TRUE(oldLayoutDeleted);  // a new layout
    EXPECT_EQ(a->getDSPInfo(), inst.getDSPInfo());
    // The replaced module is not part of the layout that gets reopened, so it survives and has to
    // be moved to the new context separately.
    EXPECT_EQ(replaced->getDSPInfo(), inst.getDSPInfo());
    EXPECT_TRUE(playing());
    EXPECT_FALSE(std::filesystem::exists(resetPath));
    window.close();
}

TEST_F(OldResetTest, AFailedReopenStillMovesTheLayoutToTheNewContext) {
    VorbelInstance& inst = makeInitialised();
    RecordingModule* replaced = addReplaced();
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    // Set on the current document after init(), so the first open succeeds and the one inside the
    // reset fails.
    document().openSucceeds = false;
    bool oldLayoutDeleted = false;
    a->deleted = &oldLayoutDeleted;

    inst.resetStaticDSP(48000, 0, 0, 0, -1);
    EXPECT_TRUE(log.containsError("resetStaticDSP, on open:" + resetPath + " failure!"));
    // The failed open leaves the old modules in place. They must still get the new context, and
    // playback must still resume, as the checks below show.
    EXPECT_FALSE(oldLayoutDeleted);
    EXPECT_EQ(a->getDSPInfo(), inst.getDSPInfo());
    EXPECT_EQ(top().getDSPInfo(), inst.getDSPInfo());
    EXPECT_EQ(replaced->getDSPInfo(), inst.getDSPInfo());
    EXPECT_TRUE(playing());
    EXPECT_FALSE(std::filesystem::exists(resetPath));
    // The old layout outlives this test's flag.
    a->deleted = nullptr;
}

TEST_F(OldResetTest, WithoutASavedCopyTheNewMethodRuns) {
    const struct {
        const char* name;
        bool saveFails;
        bool noTempFolder;
        const char* error;
    } cases[] = {
        {"save fails", true, false, nullptr},
        {"no temporary folder", false, true, "resetStaticDSP, no temporary folder, using the new method"},
    };
    // The order of the cases matters: the second removes the temporary folder and nothing creates
    // it again, so a later case could not write its stale copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VorbelInstance& inst = makeInitialised();
        // A stale copy from an earlier run must not come back.
        std::ofstream(resetPath) << "<stale/>";
        if (c.noTempFolder) {
            std::filesystem::remove_all(tempFolder);
            resetTempFolderCache();
        }
        document().saveSucceeds = !c.saveFails;
        log.clear();
        inst.resetStaticDSP(48000, 0, 0, 0, -1);
        EXPECT_TRUE(usedNewMethod());
        // The stale file exists when the save fails, so this shows that the reset does not open
        // whatever happens to lie at that path.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "document:openDocument " + resetPath + " Song.vorbel"),
                  0);
        EXPECT_EQ(a->getDSPInfo(), inst.getDSPInfo());
        const std::string error =
            c.error ? c.error : "resetStaticDSP, on save:" + resetPath + " failure! using the new method";
        EXPECT_TRUE(log.containsError(error));
        EXPECT_FALSE(std::filesystem::exists(resetPath));
        instance.reset();
        journal.clear();
    }
}

TEST_F(VorbelInstanceTest, ResetBeforeInitIsRefused) {
    VorbelInstance& inst = make();
    inst.resetStaticDSP(48000, 0, 0, 0, -1);
    EXPECT_TRUE(log.containsError("VorbelInstance::resetStaticDSP() before init, ignored"));
    EXPECT_EQ(inst.getDSPInfo(), nullptr);
}

TEST_F(VorbelInstanceTest, DestroyingAPlayingInstanceWithAnOpenEditor) {
    HostGUITimer::instance().setUp();
    VorbelInstance& inst = makeInitialised();
    FakeMainWindow window(inst, &journal);
    test::FakePatchbay patchbay;
    window.open(&patchbay);
    bool replacedDeleted = false;
    addReplaced(&replacedDeleted);
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    // Both lines are built now, because lifecycleLine() takes the instance and it is gone by the
    // time they are compared.
    const std::string in = lifecycleLine("VorbelInstance::dtor()", inst, "in");
    const std::string out = lifecycleLine("VorbelInstance::dtor()", inst, "out");
    // Used after destruction purely as a lookup key, and not dereferenced by the test.
    VorbelInstance* address = &inst;
    log.clear();
    journal.clear();

    instance.reset();
    const std::vector<std::string> lines = log.messages();
    // Destruction has to stop the audio before it closes the editor, and both fall between the
    // "in" and "out" lines.
    EXPECT_LT(indexOf(lines, in), indexOf(lines, "stopReq 1"));
    EXPECT_LT(indexOf(lines, "stopReq 3"), indexOf(lines, "oh oh! closing plugin before closing UI!"));
    EXPECT_LT(indexOf(lines, "oh oh! closing plugin before closing UI!"), indexOf(lines, out));
    EXPECT_TRUE(log.containsError("oh oh! closing plugin before closing UI!"));
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(window.closes, 1);
    // Unlike a reset, destruction does not toggle the editor. It closes it once for good.
    EXPECT_EQ(window.toggles, 0);
    EXPECT_TRUE(replacedDeleted);
    EXPECT_EQ(HostGUITimer::instance().guiGroup()->listenerCount(), 0u);
    EXPECT_EQ(HostGUITimer::instance().nonGuiGroup()->listenerCount(), 0u);
    EXPECT_FALSE(DeviceManager::instance().isRegistered(address));
}

TEST_F(VorbelInstanceTest, GraphMutexKeepsOtherThreadsOut) {
    VorbelInstance& inst = make();
    // Tries the lock from another thread, because an attempt by the holding thread would say
    // nothing about keeping others out. A lock that is obtained is released on that same thread,
    // so the probe leaves the mutex as it found it.
    auto tryElsewhere = [&] {
        return std::async(std::launch::async, [&] {
            const bool got = inst.GraphTryLock();
            if (got)
                inst.GraphUnlock();
            return got;
        }).get();
    };
    EXPECT_TRUE(tryElsewhere());
    ASSERT_TRUE(inst.GraphLock());
    EXPECT_FALSE(tryElsewhere());
    inst.GraphUnlock();
    // Repeats the check for a lock taken by GraphTryLock(), which must shut out other threads just
    // as GraphLock() does.
    EXPECT_TRUE(inst.GraphTryLock());
    EXPECT_FALSE(tryElsewhere());
    inst.GraphUnlock();
}

TEST_F(VorbelInstanceTest, ListenerRegistrationsForwardToTheServices) {
    VorbelInstance& inst = makeInitialised();
    struct Listener : GuiIdleListener, NonGuiIdleListener, FFTSyncListener, ClockListener {
        void OnIdle(double) override {}
        void onNonGuiIdle() override {}
        void fftSyncTick(std::uint64_t) override {}
        void clockTick(std::uint64_t, bool) override {}
    } listener;
    const struct {
        const char* name;
        std::function<void(Listener*)> add;
        std::function<bool(Listener*)> remove;
        std::function<std::size_t()> count;
    } cases[] = {
        {"gui idle", [&](Listener* l) { inst.addGuiIdleListener(l); },
         [&](Listener* l) { return inst.removeGuiIdleListener(l); },
         [&] { return inst.getGuiIdleGroup()->listenerCount(); }},
        {"non-gui idle", [&](Listener* l) { inst.addNonGuiIdleListener(l); },
         [&](Listener* l) { return inst.removeNonGuiIdleListener(l); },
         [&] { return inst.getNonGuiIdleGroup()->listenerCount(); }},
        {"fft sync", [&](Listener* l) { inst.addFFTSyncListener(l); },
         [&](Listener* l) { return inst.removeFFTSyncListener(l); }, nullptr},
        {"pre clock", [&](Listener* l) { inst.addPreClockListener(l); },
         [&](Listener* l) { return inst.removePreClockListener(l); },
         [&] { return inst.getClock()->preListenerCount(); }},
        {"post clock", [&](Listener* l) { inst.addPostClockListener(l); },
         [&](Listener* l) { return inst.removePostClockListener(l); },
         [&] { return inst.getClock()->postListenerCount() - 1; }},
    };
    // Each kind follows the same contract: adding null changes nothing, removing null or an
    // unknown listener returns false, and a registered listener can be removed exactly once. FFT
    // sync has no count function, so its empty std::function skips the count checks. The
    // post-clock count subtracts the FFT scheduler, so it starts at 0 like the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.add(nullptr);
        if (c.count) {
            EXPECT_EQ(c.count(), 0u);
        }
        EXPECT_FALSE(c.remove(nullptr));
        EXPECT_FALSE(c.remove(&listener));
        c.add(&listener);
        if (c.count) {
            EXPECT_EQ(c.count(), 1u);
        }
        EXPECT_TRUE(c.remove(&listener));
        EXPECT_FALSE(c.remove(&listener));
    }
}

} // namespace vorbel_instance_test
} // namespace kestro
