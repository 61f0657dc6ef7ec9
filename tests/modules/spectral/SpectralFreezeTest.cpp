#include "modules/spectral/SpectralFreeze.h"

#include "engine/files/FileUtils.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCHeader.h"
#include "engine/media/PVOCWriter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace spectral_freeze_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int32_t intAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24));
}

float floatAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    const auto word = static_cast<std::uint32_t>(intAt(b, at));
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// The file of two frames at N = 512, 44.1 kHz, byte by byte: the header of
// the file format, then N x magnitude and Hz per bin, each frame closed by
// 0 and 22050; one frame makes 2112 bytes. Both load back into the planes.
TEST(PVOCWriter, WritesTheCsoundLayoutAndLoadsBack) {
    struct Case {
        std::int32_t frames;
        std::size_t bytes;
        std::int32_t dataSize;
        std::int32_t increment;
    };
    for (const Case c : {Case{2, 4168, 4112, 256}, Case{1, 2112, 2056, 512}}) {
        SCOPED_TRACE(c.frames);
        std::vector<float> magnitudes(256 * static_cast<std::size_t>(c.frames));
        std::vector<float> frequencies(magnitudes.size());
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            magnitudes[k] = static_cast<float>(k % 97) / 128.0f;
            frequencies[k] = 86.1328125f * static_cast<float>(k % 256) + 0.25f;
        }
        const PVOCFrames frames{.sampleRate = 44100.0f, .fftSize = 512, .frames = c.frames,
                                .magnitudes = magnitudes.data(), .frequencies = frequencies.data()};
        const std::vector<std::uint8_t> b = encodePVOC(frames);
        ASSERT_EQ(b.size(), c.bytes);
        const std::int32_t ints[] = {517730, 56, c.dataSize, 36};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(intAt(b, 4 * i), ints[i]) << i;
        EXPECT_EQ(floatAt(b, 16), 44100.0f);
        EXPECT_EQ(intAt(b, 20), 1);
        EXPECT_EQ(intAt(b, 24), 512);
        EXPECT_EQ(intAt(b, 28), c.increment);
        EXPECT_EQ(intAt(b, 32), 2056);
        EXPECT_EQ(intAt(b, 36), 7);
        EXPECT_EQ(floatAt(b, 40), 0.0f);
        EXPECT_EQ(floatAt(b, 44), 22050.0f);
        EXPECT_EQ(intAt(b, 48), 1);
        EXPECT_EQ(intAt(b, 52), 0);
        for (std::int32_t f = 0; f < c.frames; ++f) {
            const std::size_t frame = 56 + 2056 * static_cast<std::size_t>(f);
            EXPECT_EQ(floatAt(b, frame + 8 * 5), 512.0f * magnitudes[256 * f + 5]);
            EXPECT_EQ(floatAt(b, frame + 8 * 5 + 4), frequencies[256 * f + 5]);
            EXPECT_EQ(floatAt(b, frame + 8 * 256), 0.0f);
            EXPECT_EQ(floatAt(b, frame + 8 * 256 + 4), 22050.0f);
        }
        PVOCFile loaded("memory");
        ASSERT_TRUE(parsePVOC(b.data(), b.size(), loaded));
        ASSERT_EQ(loaded.numFrames, c.frames);
        EXPECT_EQ(loaded.fftSize, 512);
        for (std::int32_t f = 0; f < c.frames; ++f) {
            EXPECT_EQ(std::vector<float>(loaded.magnitudes[f], loaded.magnitudes[f] + 256),
                      std::vector<float>(magnitudes.begin() + 256 * f, magnitudes.begin() + 256 * (f + 1)));
            EXPECT_EQ(std::vector<float>(loaded.frequencies[f], loaded.frequencies[f] + 256),
                      std::vector<float>(frequencies.begin() + 256 * f, frequencies.begin() + 256 * (f + 1)));
        }
    }
}

// A file that cannot be created is reported and leaves nothing behind.
TEST(PVOCWriter, RefusesWhatItCannotWrite) {
    test::TempFolder folder;
    test::LogCapture log;
    const std::vector<float> plane(256, 0.5f);
    const PVOCFrames frames{.fftSize = 512, .frames = 1, .magnitudes = plane.data(), .frequencies = plane.data()};
    EXPECT_FALSE(writePVOCFile(folder / "missing/take.pv", frames));
    EXPECT_FALSE(fileExists(folder / "missing/take.pv"));
    PVOCFrames odd = frames;
    odd.fftSize = 511;
    EXPECT_TRUE(encodePVOC(odd).empty());
    EXPECT_FALSE(writePVOCFile(folder / "odd.pv", odd));
    EXPECT_FALSE(fileExists(folder / "odd.pv"));
    EXPECT_EQ(log.entries().size(), 2u);
}

// A save over an earlier file on a disk that fills keeps the earlier file
// whole and leaves nothing else in its folder.
TEST(PVOCWriter, AFailedSaveKeepsTheFileBefore) {
    test::TempFolder folder;
    const std::string path = folder / "take.pv";
    const std::string old(100, 'x');
    std::ofstream(path, std::ios::binary) << old;
    const std::vector<float> plane(256, 0.5f);
    const PVOCFrames frames{.fftSize = 512, .frames = 1, .magnitudes = plane.data(), .frequencies = plane.data()};
    {
        test::FileSizeLimit full(200);
        EXPECT_FALSE(writePVOCFile(path, frames));
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

// A freeze fed a gate, a trigger and planes whose bin 0 holds the block's
// number, so each output tells which block it was captured in.
class SpectralFreezeRig : public ::testing::Test {
protected:
    SpectralFreezeRig() : rig(512, 512, 2) {
        rig.link(planes, 0, freeze, 2);
        rig.link(planes, 1, freeze, 3);
        rig.link(gate, 0, freeze, SpectralFreeze::GateIn);
        rig.link(trigger, 0, freeze, SpectralFreeze::TriggerIn);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        planes.magnitude = {std::vector<float>(256, 0.0f)};
        planes.fill = [this](std::int32_t frame, std::uint64_t time) {
            const float n = static_cast<float>(time / 512);
            planes.frequencyOutput(0)[frame][0] = 1000.0f + n + 0.5f * static_cast<float>(frame);
            planes.magnitudeOutput(0)[frame][0] = n / 64.0f + static_cast<float>(frame) / 256.0f;
        };
    }

    // Sets block `block`'s gate and trigger samples.
    void setBlock(std::size_t block, double gateValue, double triggerValue) {
        for (auto* s : {&gate, &trigger})
            if (s->signal.size() < 512 * (block + 1))
                s->signal.resize(512 * (block + 1), 0.0);
        std::fill_n(gate.signal.begin() + 512 * block, 512, gateValue);
        std::fill_n(trigger.signal.begin() + 512 * block, 512, 0.0);
        if (triggerValue != 0.0)
            trigger.signal[512 * block + 100] = triggerValue;
    }
    // The block number that the magnitude output of the next block shows
    // in frame 0, and checks frame 1 and the frequencies agree.
    float runShown() {
        float shown = -1.0f;
        rig.runBlock([&](std::uint64_t t) {
            const auto frequency = rig.pullPlanes(freeze, 0, t);
            const auto magnitude = rig.pullPlanes(freeze, 1, t);
            shown = magnitude[0][0] * 64.0f;
            EXPECT_EQ(magnitude[1][0], magnitude[0][0] + 1.0f / 256.0f);
            EXPECT_EQ(frequency[0][0], 1000.0f + shown);
        });
        return shown;
    }
    void set(std::int32_t id, bool v) {
        freeze.setParameter(freeze.getParameter(id), v);
        freeze.parameterChanged(id, nullptr);
    }

    SpectralRig rig;
    PlaneSource& planes = rig.add<PlaneSource>();
    SignalSource& gate = rig.add<SignalSource>();
    SignalSource& trigger = rig.add<SignalSource>();
    SpectralFreeze& freeze = rig.add<SpectralFreeze>();
};

// Gate off: live. Rising gate: captured and held while the gate stays at
// exactly 1 for the whole block; a trigger recaptures; the gate falling
// (or a block only partly at 1, or 0.9999) brings the live frames back; a
// trigger with the gate off changes no output.
TEST_F(SpectralFreezeRig, HoldsWhatTheRisingGateCaptured) {
    struct Step {
        double gate, trigger;
        float shown;
    };
    const Step steps[] = {
        {0.0, 0.0, 0.0f}, {1.0, 0.0, 1.0f}, {1.0, 0.0, 1.0f}, {1.0, 1.0, 3.0f},  {1.0, 0.0, 3.0f},
        {0.0, 0.0, 5.0f}, {0.0, 1.0, 6.0f}, {0.0, 0.0, 7.0f}, {0.9999, 0.0, 8.0f}, {1.0, 0.0, 9.0f},
        {1.0, 0.0, 9.0f},
    };
    for (std::size_t b = 0; b < std::size(steps); ++b)
        setBlock(b, steps[b].gate, steps[b].trigger);
    setBlock(11, 1.0, 0.0);
    gate.signal[512 * 11 + 7] = 0.5;  // block 11 only partly open
    setBlock(12, 1.0, 0.0);
    setBlock(13, 1.0, 0.0);
    for (std::size_t b = 0; b < std::size(steps); ++b)
        EXPECT_EQ(runShown(), steps[b].shown) << "block " << b;
    EXPECT_EQ(runShown(), 11.0f);
    EXPECT_EQ(runShown(), 12.0f);
    EXPECT_EQ(runShown(), 12.0f);
}

// Both switches off pass everything; "Force Gate" with no gate signal
// captures at once and holds until switched off.
TEST_F(SpectralFreezeRig, SwitchesAndForcedGate) {
    set(SpectralFreeze::FreezeMagnitudesId, false);
    set(SpectralFreeze::FreezeFrequenciesId, false);
    setBlock(0, 1.0, 0.0);
    setBlock(1, 0.0, 0.0);
    EXPECT_EQ(runShown(), 0.0f);
    EXPECT_EQ(runShown(), 1.0f);
    set(SpectralFreeze::FreezeMagnitudesId, true);
    set(SpectralFreeze::FreezeFrequenciesId, true);
    set(SpectralFreeze::ForceGateId, true);
    EXPECT_EQ(runShown(), 2.0f);
    EXPECT_EQ(runShown(), 2.0f);
    set(SpectralFreeze::ForceGateId, false);
    EXPECT_EQ(runShown(), 4.0f);
}

// "Save" becomes editable with the first rising gate (on the GUI thread,
// through the module's own command), asked for once.
TEST_F(SpectralFreezeRig, RisingGateOffersSave) {
    Parameter* save = freeze.getParameter(SpectralFreeze::SaveId);
    EXPECT_FALSE(save->isEditable());
    setBlock(0, 0.0, 0.0);
    for (std::size_t b = 1; b < 6; ++b)
        setBlock(b, (b % 2) ? 1.0 : 0.0, 0.0);
    for (int b = 0; b < 6; ++b)
        runShown();
    ASSERT_EQ(rig.context().countOf(ModuleCommand), 1u);
    const InstanceEvent& event = rig.context().events.back();
    EXPECT_STREQ(event.uid, freeze.getUID().c_str());
    freeze.executeCommand(event.payload.texts.first, event.payload.texts.second);
    EXPECT_TRUE(save->isEditable());
}

// A save writes the planes of the last capture, even while later blocks
// run on, hands the file to the pool, and empties "PVOC File" and "Save".
TEST_F(SpectralFreezeRig, SaveWritesTheLastCaptureAndHandsItOver) {
    test::TempFolder folder;
    setBlock(0, 1.0, 0.0);
    setBlock(1, 1.0, 0.0);
    setBlock(2, 0.0, 0.0);
    for (int b = 0; b < 3; ++b)
        runShown();
    const std::string path = folder / "take.pv";
    freeze.setParameter(freeze.getParameter(SpectralFreeze::FileId), path);
    freeze.setParameter(freeze.getParameter(SpectralFreeze::SaveId), true);
    EXPECT_TRUE(freeze.executeCommand(SpectralFreeze::kSaveCommand, ""));
    PVOCFile loaded(path);
    ASSERT_TRUE(readPVOCFile(path, loaded));
    ASSERT_EQ(loaded.numFrames, 2);
    EXPECT_EQ(loaded.magnitudes[0][0], 0.0f);
    EXPECT_EQ(loaded.magnitudes[1][0], 1.0f / 256.0f);
    EXPECT_EQ(loaded.frequencies[1][0], 1000.5f);
    EXPECT_EQ(fileBytes(path).size(), 4168u);
    ASSERT_EQ(rig.context().countOf(MediaPoolAdd), 1u);
    for (std::size_t i = 0; i < rig.context().kinds.size(); ++i)
        if (rig.context().kinds[i] == MediaPoolAdd)
            EXPECT_EQ(std::string(rig.context().events[i].payload.text), path);
    EXPECT_EQ(freeze.getParameter(SpectralFreeze::FileId)->getStringValue(), "");
    bool saving = true;
    freeze.getParameter(SpectralFreeze::SaveId)->getValue(saving);
    EXPECT_FALSE(saving);
}

// A save that cannot write reports it and hands nothing to the pool; an
// empty name only resets the button.
TEST_F(SpectralFreezeRig, FailedOrNamelessSaveHandsNothingOver) {
    test::TempFolder folder;
    test::LogCapture log;
    freeze.setParameter(freeze.getParameter(SpectralFreeze::FileId), folder / "no/such/take.pv");
    freeze.executeCommand(SpectralFreeze::kSaveCommand, "");
    EXPECT_EQ(rig.context().countOf(MediaPoolAdd), 0u);
    EXPECT_EQ(rig.context().countOf(ErrorMessage), 1u);
    freeze.executeCommand(SpectralFreeze::kSaveCommand, "");
    EXPECT_EQ(rig.context().countOf(MediaPoolAdd), 0u);
    EXPECT_EQ(rig.context().countOf(ErrorMessage), 1u);
}

// With overwriting refused a taken name gets the time stamp before the
// extension of the file name (not of a folder), and a counter when two
// saves meet within one second.
TEST(SpectralFreezeSave, StampedNamesNeverCollide) {
    test::TempFolder folder;
    const std::regex stamped(R"(_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.)");
    EXPECT_EQ(SpectralFreeze::savePath(folder / "take.pv", true), folder / "take.pv");
    std::ofstream(folder / "take.pv") << "x";
    EXPECT_EQ(SpectralFreeze::savePath(folder / "take.pv", false), folder / "take.pv");
    const std::string first = SpectralFreeze::savePath(folder / "take.pv", true);
    EXPECT_EQ(first.rfind(folder / "take_", 0), 0u) << first;
    EXPECT_TRUE(std::regex_search(first, stamped)) << first;
    EXPECT_EQ(first.substr(first.size() - 3), ".pv");
    std::ofstream(first) << "x";
    const std::string second = SpectralFreeze::savePath(folder / "take.pv", true);
    EXPECT_NE(second, first);
    EXPECT_FALSE(fileExists(second));
    std::filesystem::create_directory(folder / "a.d");
    std::ofstream(folder / "a.d/take") << "x";
    const std::string plain = SpectralFreeze::savePath(folder / "a.d/take", true);
    EXPECT_EQ(plain.rfind(folder / "a.d/take_", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.size() - 3), ".pv");
}

// A trigger at the start of every block: every block is a capture.
class EveryBlockTrigger : public test::ProbeModule {
public:
    EveryBlockTrigger() : ProbeModule(test::PortCounts{.sampleOut = 1}) {}
    void render() override {
        std::fill_n(out(0), block(), Sample(0));
        out(0)[0] = Sample(1);
    }
};

// Saves on the GUI thread while the render thread captures a new spectrum
// in every block: each file holds one whole capture, never an older one
// than the file before. Capture c fills every bin of frame f with the
// magnitude c and the frequency c + f / 2, so a file mixing two captures,
// or the frames of one out of order, shows it. The saves go on until 20
// of them had a capture happen while they ran.
TEST(SpectralFreezeSave, SavesMeetingCapturesWriteOneWholeCapture) {
    test::TempFolder folder;
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& trigger = rig.add<EveryBlockTrigger>();
    auto& freeze = rig.add<SpectralFreeze>();
    rig.link(planes, 0, freeze, 2);
    rig.link(planes, 1, freeze, 3);
    rig.link(trigger, 0, freeze, SpectralFreeze::TriggerIn);
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        const auto c = static_cast<float>(time / 512);
        std::fill_n(planes.magnitudeOutput(0)[frame], 256, c);
        std::fill_n(planes.frequencyOutput(0)[frame], 256, c + 0.5f * static_cast<float>(frame));
    };
    freeze.setParameter(freeze.getParameter(SpectralFreeze::ForceGateId), true);
    freeze.parameterChanged(SpectralFreeze::ForceGateId, nullptr);
    const auto pull = [&](std::uint64_t t) { rig.pullPlanes(freeze, 1, t); };
    rig.runBlock(pull);  // the first capture, and the one command it posts

    // Capture numbers stay exact in floats (c + 0.5 below 2^23).
    constexpr std::uint64_t kMaxBlocks = 1u << 22;
    std::atomic<std::uint64_t> blocks{1};
    std::jthread render([&](std::stop_token stop) {
        while (!stop.stop_requested() && blocks.load() < kMaxBlocks) {
            rig.runBlock(pull);
            blocks.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int met = 0;
    float last = -1.0f;
    for (int save = 0; met < 20 && blocks.load() < kMaxBlocks && std::chrono::steady_clock::now() < deadline;
         ++save) {
        const std::string path = folder / ("take" + std::to_string(save) + ".pv");
        freeze.setParameter(freeze.getParameter(SpectralFreeze::FileId), path);
        const std::uint64_t before = blocks.load();
        ASSERT_TRUE(freeze.executeCommand(SpectralFreeze::kSaveCommand, ""));
        if (blocks.load() != before)
            ++met;
        PVOCFile loaded(path);
        ASSERT_TRUE(readPVOCFile(path, loaded)) << save;
        ASSERT_EQ(loaded.numFrames, 2);
        const float c = loaded.magnitudes[0][0];
        for (std::int32_t f = 0; f < 2; ++f)
            for (std::size_t b = 0; b < 256; ++b) {
                ASSERT_EQ(loaded.magnitudes[f][b], c) << "save " << save << " frame " << f << " bin " << b;
                ASSERT_EQ(loaded.frequencies[f][b], c + 0.5f * static_cast<float>(f))
                    << "save " << save << " frame " << f << " bin " << b;
            }
        EXPECT_GE(c, last) << save;
        last = c;
        std::filesystem::remove(path);
    }
    render.request_stop();
    render.join();
    EXPECT_EQ(met, 20);
}

// "filename_set" takes a string only, and only a path the remote check
// accepts (inside the user's product folder); what it accepts reaches
// "PVOC File" on the GUI thread.
TEST_F(SpectralFreezeRig, OSCFileNameIsChecked) {
    test::TempFolder home;
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    std::filesystem::create_directories(home / "data/Kestro/Vorbel/spectra");
    test::LogCapture log;
    Parameter* file = freeze.getParameter(SpectralFreeze::FileId);
    freeze.handleOSCMessage("/Freeze/filename_set", {OSCArgument{.type = OSCArgument::Float, .floatValue = 3.0f}});
    freeze.handleOSCMessage("/Freeze/filename_set", {OSCArgument{.type = OSCArgument::String,
                                                                 .stringValue = "/etc/evil.pv"}});
    freeze.handleOSCMessage("/Freeze/filename_set",
                            {OSCArgument{.type = OSCArgument::String,
                                         .stringValue = home / "data/Kestro/Vorbel/../../outside.pv"}});
    EXPECT_EQ(rig.context().countOf(ModuleCommand), 0u);
    EXPECT_EQ(file->getStringValue(), "");

    const std::string inside = home / "data/Kestro/Vorbel/spectra/take.pv";
    freeze.handleOSCMessage("/Freeze/filename_set", {OSCArgument{.type = OSCArgument::String, .stringValue = inside}});
    ASSERT_EQ(rig.context().countOf(ModuleCommand), 1u);
    EXPECT_EQ(file->getStringValue(), "");  // not before the GUI thread runs the command
    const InstanceEvent& event = rig.context().events.back();
    EXPECT_STREQ(event.uid, freeze.getUID().c_str());
    EXPECT_TRUE(freeze.executeCommand(event.payload.texts.first, event.payload.texts.second));
    EXPECT_EQ(file->getStringValue(), inside);
    std::string help;
    EXPECT_TRUE(freeze.getOSCMethodHelp("filename_set", help));
    EXPECT_EQ(help, "Set the filename for recording:\n[string]");
}

} // namespace spectral_freeze_test
} // namespace kestro
