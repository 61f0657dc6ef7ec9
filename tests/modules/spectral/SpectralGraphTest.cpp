#include "modules/spectral/SpectralGraph.h"

#include "engine/media/MediaPool.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace spectral_graph_test {

using test::SpectralRig;

float parameterValue(Vorbel& module, std::int32_t id) {
    float v = -1.0f;
    module.getParameter(id)->getValue(v);
    return v;
}

// A bin sends its frequency while its magnitude is not 0 (nor NaN).
TEST(SpectralGraph, SendsTheCurveWithTheBinFrequencies) {
    SpectralRig rig(512, 512, 4);
    auto& graph = rig.add<SpectralGraph>();
    graph.setBinValue(10, 0.25f);
    graph.setBinValue(11, 1e-30f);
    graph.setBinValue(12, std::numeric_limits<float>::quiet_NaN());
    graph.setBinValue(13, -0.5f);  // held at the minimum, 0
    EXPECT_EQ(parameterValue(graph, 10), 0.25f);
    EXPECT_EQ(graph.getBinValue(13), 0.0f);
    EXPECT_EQ(graph.getBinValue(256), 0.0f);  // beyond the curve
    const auto magnitudes = rig.runAndCopy(graph, SpectralGraph::MagnitudeOut);
    const auto frequencies = rig.runAndCopy(graph, SpectralGraph::FrequencyOut);
    ASSERT_EQ(magnitudes.size(), 4u);
    for (std::size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(magnitudes[f][10], 0.25f);
        EXPECT_EQ(frequencies[f][10], static_cast<float>(10 * 44100.0 / 512));
        EXPECT_EQ(frequencies[f][11], static_cast<float>(11 * 44100.0 / 512));
        EXPECT_EQ(frequencies[f][12], 0.0f);
        EXPECT_EQ(frequencies[f][9], 0.0f);
        EXPECT_EQ(magnitudes[f][9], 0.0f);
    }
    EXPECT_EQ(graph.getParameter(1)->getName(), "Mag for  86.1328 Hz");
    EXPECT_EQ(graph.getParameter(256)->getName(), "unused");
}

// Saved in one context, the curve comes back resampled in another, and
// the parameters follow the curve after every load.
TEST(SpectralGraph, SavesAndReloadsItsCurve) {
    SpectralRig rig(512, 512, 2);
    auto& graph = rig.add<SpectralGraph>();
    graph.setBinValue(0, 0.0f);
    graph.setBinValue(1, 0.5f);
    graph.setBinValue(2, 1.0f);
    graph.setBinValue(3, 0.25f);
    graph.preSave();
    EXPECT_EQ(graph.getAttribute("SampleRate"), "44100");
    EXPECT_EQ(graph.getAttribute("FFTSize"), "512");
    const std::string& list = graph.getAttribute("valuesForBin");
    EXPECT_EQ(list.substr(0, 31), "0.0,0.500000,1.0,0.250000,0.0,0");
    EXPECT_EQ(list.back(), ',');

    auto& copy = rig.add<SpectralGraph>();
    copy.setAttribute("valuesForBin", list);
    copy.setAttribute("SampleRate", "88200");
    copy.setAttribute("FFTSize", "512");
    copy.postLoad();
    // Saved bin i on bin 2i, odd bins on the lines between.
    EXPECT_EQ(copy.getBinValue(2), 0.5f);
    EXPECT_EQ(copy.getBinValue(3), 0.75f);
    EXPECT_EQ(copy.getBinValue(4), 1.0f);
    EXPECT_EQ(copy.getBinValue(6), 0.25f);
    EXPECT_EQ(parameterValue(copy, 3), 0.75f);

    // A context of FFT size 1024: the curve is written before the change
    // and resampled onto the new bins after it.
    DSPInfo wide(44100, 512, 1024, 2, 0, false);
    graph.preDSPInfoChanged();
    graph.resetDSPInfo(&wide);
    EXPECT_EQ(graph.binCount(), 512);
    EXPECT_EQ(graph.getBinValue(2), 0.5f);
    EXPECT_EQ(graph.getBinValue(3), 0.75f);
    EXPECT_EQ(graph.getBinValue(5), 0.625f);
    EXPECT_EQ(graph.getBinValue(6), 0.25f);
    EXPECT_EQ(parameterValue(graph, 5), 0.625f);
    EXPECT_EQ(graph.getParameter(300)->getName(), "Mag for  12919.9 Hz");
    EXPECT_EQ(graph.binFrequency(300), static_cast<float>(300 * 44100.0 / 1024));
}

// Bin values come back exactly: small magnitudes lost their digits to six
// decimals (1.2345e-5 came back as 1.2e-5, 0.7071068 as 0.707107).
TEST(SpectralGraph, SavedCurveComesBackExactly) {
    const float values[] = {1.2345e-5f, 0.7071068f, 0.5f, 0.1f, 3.0517578e-5f};
    SpectralRig rig(512, 512, 2);
    auto& graph = rig.add<SpectralGraph>();
    for (std::int32_t i = 0; i < 5; ++i)
        graph.setBinValue(i, values[i]);
    graph.preSave();
    const std::string& list = graph.getAttribute("valuesForBin");
    EXPECT_NE(list.find(",0.500000,"), std::string::npos) << list.substr(0, 120);
    auto& copy = rig.add<SpectralGraph>();
    copy.setAttribute("valuesForBin", list);
    copy.setAttribute("SampleRate", "44100");
    copy.setAttribute("FFTSize", "512");
    copy.postLoad();
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(copy.getBinValue(i), values[i]) << list.substr(0, 120);
}

// Without curve attributes the curve still follows the parameters.
TEST(SpectralGraph, LoadWithoutAttributesTakesTheParameters) {
    SpectralRig rig(512, 512, 2);
    auto& graph = rig.add<SpectralGraph>();
    graph.getParameter(7)->setValue(0.75);
    graph.postLoad();
    EXPECT_EQ(graph.getBinValue(7), 0.75f);
}

// Presets carry the curve in their attributes and get it resampled.
TEST(SpectralGraph, PresetsCarryTheirCurves) {
    SpectralRig rig(512, 512, 2);
    auto& graph = rig.add<SpectralGraph>();
    graph.setBinValue(5, 0.5f);
    graph.addPreset(false, true);
    graph.saveState();
    auto& preset = *graph.getPresets().front();
    EXPECT_EQ(preset.attributes["valuesForBin"].substr(0, 30), "0.0,0.0,0.0,0.0,0.0,0.500000,0");
    preset.attributes["SampleRate"] = "88200";
    graph.loadState();
    EXPECT_EQ(preset.records[10].doubleValue, 0.5);
    EXPECT_EQ(preset.records[9].doubleValue, 0.25);
    EXPECT_EQ(preset.records[5].doubleValue, 0.0);
}

// FFT size 32768: bins from 8192 on have no parameter; they live in the
// curve, are saved from it and loaded back into it.
TEST(SpectralGraph, BinsBeyondTheParametersLiveInTheCurve) {
    SpectralRig rig(512, 32768, 2);
    auto& graph = rig.add<SpectralGraph>();
    ASSERT_EQ(graph.binCount(), 16384);
    graph.setBinValue(10001, 0.5f);
    graph.setBinValue(101, 0.25f);
    graph.preSave();
    auto& copy = rig.add<SpectralGraph>();
    copy.setAttribute("valuesForBin", graph.getAttribute("valuesForBin"));
    copy.setAttribute("FFTSize", "32768");
    copy.postLoad();
    EXPECT_EQ(copy.getBinValue(10001), 0.5f);
    EXPECT_EQ(copy.getBinValue(101), 0.25f);
    EXPECT_EQ(copy.getParameter(10001), nullptr);
    // Saved at another rate the placement reaches past the parameters too.
    copy.setAttribute("SampleRate", "22050");
    copy.postLoad();
    EXPECT_EQ(copy.getBinValue(5000), 0.5f);
    EXPECT_EQ(copy.getBinValue(50), 0.25f);
}

// A phase-vocoder file of one frame with frame size n: bin i has the
// magnitude (i + 1) / 1024 (n x that in the file) and 1000 + i Hz; the
// Nyquist pair closes the frame.
std::string writePVOC(const std::string& folder, const char* name, std::int32_t n) {
    const std::int32_t pairs = n / 2 + 1;
    const std::int32_t frameBytes = pairs * 8;
    const std::int32_t header[14] = {517730, 56, frameBytes, 36, 0, 1, n, n / 2, frameBytes, 7, 0, 0, 1, 0};
    std::vector<float> words(static_cast<std::size_t>(14 + 2 * pairs));
    std::memcpy(words.data(), header, sizeof header);
    const float rate = 44100.0f;
    const float nyquist = 22050.0f;
    std::memcpy(&words[4], &rate, 4);
    std::memcpy(&words[11], &nyquist, 4);
    for (std::int32_t i = 0; i < pairs; ++i) {
        words[static_cast<std::size_t>(14 + 2 * i)] = static_cast<float>(n) * static_cast<float>(i + 1) / 1024.0f;
        words[static_cast<std::size_t>(15 + 2 * i)] = 1000.0f + static_cast<float>(i);
    }
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()),
                                                static_cast<std::streamsize>(words.size() * 4));
    return path;
}

class SpectralGraphFile : public ::testing::Test {
protected:
    void TearDown() override { MediaPool::release(); }
    test::TempFolder folder;
};

// The first frame of the chosen file: its magnitudes into the curve and
// its frequencies into the table; bins the file lacks get 0 and 0 Hz. The
// choice follows the pool; removing the chosen file chooses "None" and
// leaves the spectrum as it was.
TEST_F(SpectralGraphFile, TakesTheFirstFrameOfTheChosenFile) {
    MediaPool& pool = MediaPool::instance();
    pool.buildFileFilters();
    SpectralRig rig(512, 512, 2);
    auto& graph = rig.add<SpectralGraph>();
    Parameter* choice = graph.getParameter(SpectralGraph::PVOCFileId);
    ASSERT_EQ(choice->getChoices(), ChoiceList{kPoolNoFile});
    const std::string wide = writePVOC(folder.path(), "wide.pv", 1024);
    const std::string narrow = writePVOC(folder.path(), "narrow.pv", 256);
    ASSERT_EQ(pool.internalizeIEEE(wide), MediaPool::kLoaded);
    ASSERT_EQ(pool.internalizeIEEE(narrow), MediaPool::kLoaded);
    EXPECT_EQ(choice->getChoices(), (ChoiceList{kPoolNoFile, "wide.pv", "narrow.pv"}));

    graph.setParameter(choice, std::string("wide.pv"));
    graph.fireParameterUpdate(choice, true);
    for (std::int32_t i : {0, 100, 255}) {
        EXPECT_EQ(graph.getBinValue(i), static_cast<float>(i + 1) / 1024.0f) << i;
        EXPECT_EQ(graph.binFrequency(i), 1000.0f + static_cast<float>(i)) << i;
    }
    graph.setParameter(choice, std::string("narrow.pv"));
    graph.fireParameterUpdate(choice, true);
    EXPECT_EQ(graph.getBinValue(127), 128.0f / 1024.0f);
    EXPECT_EQ(graph.binFrequency(127), 1127.0f);
    EXPECT_EQ(graph.getBinValue(128), 0.0f);
    EXPECT_EQ(graph.binFrequency(128), 0.0f);

    ASSERT_TRUE(pool.unloadFile(narrow));
    EXPECT_EQ(choice->getStringValue(), kPoolNoFile);
    EXPECT_EQ(choice->getChoices(), (ChoiceList{kPoolNoFile, "wide.pv"}));
    EXPECT_EQ(graph.getBinValue(127), 128.0f / 1024.0f);
    EXPECT_TRUE(pool.unloadFile(wide));
}

} // namespace spectral_graph_test
} // namespace kestro
