/*
 * Runs a media-reading plug-in inside a module and follows a file choice from the parameter,
 * through the host callback, into the plug-in's counters and its audio output. The media pool is a
 * singleton, so reference counts are taken before the module exists and checked as differences.
 * The fixture's counters can be fetched once the module has loaded the library. The module lives
 * in an inner block, so its destruction can be checked while the pool still stands.
 */
#include "hosting/sdk/VorbelPlug.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/hosting/sdk/SDKFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestro::vorbelplug_media_test {

using test::fixtureStats;
using test::makePlug;
using test::sdkLibrary;

// The ramp restarts every 100 frames: a step of 0.01 climbs from 0 to 0.99 and is back at 0 on
// frame 100, so long files stay within full scale.
std::vector<double> ramp(std::size_t frames, double step) {
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = step * static_cast<double>(i % 100);
    return out;
}

// The media reader plays channel 1 of the file its parameter names, looked
// up through hostGetMediaFileInfo; each file it refers to holds one
// reference, and the choices follow the pool.
TEST(VorbelPlugMediaTest, AMediaFileParameterRefersToAPoolFile) {
    test::SoxMediaPool pool;
    const std::vector<double> a = ramp(300, 0.01);
    ASSERT_EQ(pool.add("a.wav", {a, ramp(300, -0.005)}), MediaPool::kLoaded);
    ASSERT_EQ(pool.add("b.wav", {ramp(200, 0.002)}), MediaPool::kLoaded);
    std::vector<std::vector<double>> forty(40, ramp(10, 0.001));
    ASSERT_EQ(pool.add("wide.wav", forty), MediaPool::kLoaded);
    MediaPool& media = MediaPool::instance();
    const std::string pathA = pool.path("a.wav"), pathB = pool.path("b.wav");
    const std::int32_t refsA = media.refCount(pathA), refsB = media.refCount(pathB);
    {
        auto m = makePlug("mediareader", "com.kestro.test.SDKMediaReader");
        test::ModuleHarness harness(*m, 64, 44100);
        Parameter* file = m->getParameter(0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChoices(), (ChoiceList{"        None", "a.wav", "b.wav", "wide.wav"}));
        std::int64_t* stats = fixtureStats(sdkLibrary("mediareader"));
        ASSERT_NE(stats, nullptr);
        // Storing the value and announcing it are two steps here; the counters are read right
        // after the second.
        auto choose = [&](const std::string& name) {
            m->setParameter(file, name);
            m->parameterChanged(0, file);
        };

        choose("a.wav");
        EXPECT_EQ(stats[0], 2);
        EXPECT_EQ(stats[1], 300);
        EXPECT_EQ(stats[2], 44100);
        EXPECT_EQ(stats[3], 2);
        EXPECT_EQ(stats[4], static_cast<std::int64_t>(pathA.size()));
        EXPECT_EQ(media.refCount(pathA), refsA + 1);
        // The pool's own samples (as sox wrote them), as floats.
        const Sample* stored = media.findAudio(pathA)->getChannelData(0);
        const test::HarnessOutputs out = harness.runBlocks(320);
        // 320 frames are run from a file of 300, so outputs 300 to 319 must repeat stored frames 0
        // to 19.
        for (std::size_t i = 0; i < 320; ++i)
            ASSERT_EQ(out.samples[0][i], static_cast<double>(static_cast<float>(stored[i % 300]))) << i;
        // Compared with the ramp as generated, about 0.01 here, so a tolerance covers the rounding
        // of the written file.
        EXPECT_NEAR(out.samples[0][1], a[1], 1e-6);

        choose("b.wav");
        EXPECT_EQ(media.refCount(pathA), refsA);
        EXPECT_EQ(media.refCount(pathB), refsB + 1);
        EXPECT_EQ(m->mediaFiles().at(0), pathB);

        // 40 channels are told, 32 of them pointed to.
        choose("wide.wav");
        EXPECT_EQ(stats[0], 40);
        EXPECT_EQ(stats[3], 32);
        EXPECT_EQ(media.refCount(pathB), refsB);

        // An unknown name: an empty record, and no file.
        PlugMediaFileInfo info;
        // The fill makes each field nonzero beforehand, so the zeros and null pointers below must
        // have been written by the callback.
        std::memset(&info, 0x55, sizeof info);
        std::strcpy(info.name, "nothing.wav");
        PlugHost host{&VorbelPlug::hostCallbackEntry, m.get()};
        VorbelPlug::hostCallbackEntry(&host, hostGetMediaFileInfo, 0, &info);
        EXPECT_EQ(info.path[0], '\0');
        EXPECT_EQ(info.channels, 0);
        EXPECT_EQ(info.frames, 0);
        EXPECT_EQ(info.sampleRate, 0);
        EXPECT_EQ(std::count(std::begin(info.channelData), std::end(info.channelData), nullptr), PLUG_MEDIA_CHANNELS);
        // wide.wav was still chosen for index 0, so the failed lookup must also have dropped that
        // entry.
        EXPECT_TRUE(m->mediaFiles().empty());

        ASSERT_EQ(pool.add("c.wav", {ramp(50, 0.01)}), MediaPool::kLoaded);
        const ChoiceList& choices = file->getChoices();
        EXPECT_NE(std::find(choices.begin(), choices.end(), "c.wav"), choices.end());

        // Leaves one reference held at the end of the block, for the module's destruction to
        // release.
        choose("a.wav");
        EXPECT_EQ(media.refCount(pathA), refsA + 1);
    }
    // The module's last reference went with it.
    EXPECT_EQ(media.refCount(pathA), refsA);
}

} // namespace kestro::vorbelplug_media_test
