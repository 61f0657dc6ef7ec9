#include "modules/spectral/BinValuePicker.h"

#include "engine/instance/InstanceEvent.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace bin_value_picker_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

// The bin a bin-number sample selects among 256.
TEST(BinValuePicker, BinNumberIsTruncatedAndHeldInRange) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::int32_t> cases[] = {
        {0.0, 0}, {3.9, 3},     {-0.5, 0},  {-7.0, 0},    {255.0, 255}, {255.9, 255},
        {256.0, 255}, {1e12, 255}, {kInf, 255}, {-kInf, 0}, {kNaN, 0},
    };
    for (const auto& [sample, bin] : cases)
        EXPECT_EQ(BinValuePicker::binOf(static_cast<Sample>(sample), 256), bin) << sample;
}

// Each module fed planes whose bin j holds j + 0.5 (frame 1: 1000 + j) and
// a bin-number signal set per block.
class BinValuePickerRig : public ::testing::Test {
protected:
    BinValuePickerRig() : rig(512, 512, 2) {
        planes.frequency = {std::vector<float>(256)};
        planes.magnitude = {std::vector<float>(256)};
        for (std::size_t j = 0; j < 256; ++j)
            planes.frequency[0][j] = planes.magnitude[0][j] = static_cast<float>(j) + 0.5f;
        planes.fill = [this](std::int32_t frame, std::uint64_t) {
            if (frame == 1)
                for (std::size_t j = 0; j < 256; ++j)
                    planes.frequencyOutput(0)[1][j] = planes.magnitudeOutput(0)[1][j] = 1000.0f + j;
        };
    }
    template <class M>
    M& make(int terminal, SpectralPlane plane) {
        M& m = rig.add<M>(terminal);
        rig.link(bin, 0, m, BinValuePicker::BinIn);
        rig.link(planes, plane == SpectralPlane::Frequency ? 0 : 1, m, BinValuePicker::PlaneIn);
        return m;
    }
    void setBin(double value) { bin.signal.assign(rig.time() + 512 * 64, value); }
    // A block; a pass-through module is pulled (output 0, then 1 when
    // there), a Terminal one runs from the post-block tick.
    void runBlock(BinValuePicker& m) {
        rig.runBlock([&](std::uint64_t t) {
            auto& outs = m.getChannels(DirectionOutput);
            for (std::uint32_t k = 0; k < outs.size(); ++k)
                if (outs[k].kind == PortKind::Sample) {
                    std::vector<double> y;
                    rig.pullAudio(m, k, t, y);
                    lastAudio = y;
                } else {
                    lastPlanes = rig.pullPlanes(m, k, t);
                }
            for (ClockListener* l : rig.context().postClock)
                l->clockTick(t, false);
        });
    }

    SpectralRig rig;
    PlaneSource& planes = rig.add<PlaneSource>();
    SignalSource& bin = rig.add<SignalSource>();
    std::vector<double> lastAudio;
    std::vector<const float*> lastPlanes;
};

// A display names itself after a changed value of frame 0 ("%.1f" whole,
// "%f" otherwise) on the idle tick; 0 at first, a repeated value and NaN
// rename nothing.
TEST_F(BinValuePickerRig, DisplayNamesItselfAfterTheValue) {
    auto& display = make<MagnitudeValueDisplay>(0, SpectralPlane::Magnitude);
    auto shownAfter = [&](BinValuePicker& m) {
        runBlock(m);
        m.onNonGuiIdle();
        return m.getName();
    };
    const std::string created = display.getName();
    planes.magnitude[0][0] = 0.0f;
    setBin(0.0);
    EXPECT_EQ(shownAfter(display), created);
    planes.magnitude[0][3] = 0.012345f;
    setBin(3.9);
    EXPECT_EQ(shownAfter(display), "0.012345");
    EXPECT_EQ(lastPlanes.size(), 2u);
    EXPECT_EQ(lastPlanes[1][7], 1007.0f);  // every frame passes through
    display.applyName("held");
    EXPECT_EQ(shownAfter(display), "held");  // the same value again
    planes.magnitude[0][5] = std::numeric_limits<float>::quiet_NaN();
    setBin(5.0);
    EXPECT_EQ(shownAfter(display), "held");
    planes.frequency[0][255] = 440.0f;
    auto& frequency = make<FrequencyValueDisplay>(1, SpectralPlane::Frequency);
    setBin(1e12);
    EXPECT_EQ(shownAfter(frequency), "440.0");
    EXPECT_EQ(frequency.getTypeId(), "com.kestro.FrequencyValueDisplay.Terminal");
}

// A value changing in every block, in both forms: the render thread posts
// no rename (the instance's queue takes a lock and may grow), and the next
// idle tick shows the latest value once.
TEST_F(BinValuePickerRig, DisplayChangingEveryBlockPostsNothingAndShowsTheLatest) {
    for (int terminal : {0, 1}) {
        auto& display = make<MagnitudeValueDisplay>(terminal, SpectralPlane::Magnitude);
        setBin(0.0);
        const std::size_t before = rig.context().countOf(Rename);
        for (int b = 0; b < 300; ++b) {
            planes.magnitude[0][0] = 0.25f + static_cast<float>(b);
            runBlock(display);
        }
        EXPECT_EQ(rig.context().countOf(Rename), before) << terminal;
        display.onNonGuiIdle();
        EXPECT_EQ(display.getName(), "299.250000") << terminal;
        display.applyName("held");
        display.onNonGuiIdle();
        EXPECT_EQ(display.getName(), "held") << terminal;  // nothing new: no rename
    }
}

// An extractor stores the value unclamped in parameter 0 and its
// pass-through form sends it over the whole block; the Terminal form
// follows without being pulled, and does nothing without a plane cable.
TEST_F(BinValuePickerRig, ExtractorSetsItsParameterAndOutput) {
    auto& extractor = make<FrequencyValueExtractor>(0, SpectralPlane::Frequency);
    planes.frequency[0][10] = 440.0f;
    setBin(10.0);
    runBlock(extractor);
    double v = 0.0;
    extractor.getParameter(BinValuePicker::ValueId)->getValue(v);
    EXPECT_EQ(v, 440.0);
    EXPECT_EQ(lastAudio, std::vector<double>(512, 440.0));
    auto& terminal = rig.add<MagnitudeValueExtractor>(1);
    EXPECT_TRUE(terminal.getChannels(DirectionOutput).empty());
    rig.link(bin, 0, terminal, BinValuePicker::BinIn);
    runBlock(terminal);
    terminal.getParameter(BinValuePicker::ValueId)->getValue(v);
    EXPECT_EQ(v, 0.0);
    rig.link(planes, 1, terminal, BinValuePicker::PlaneIn);
    setBin(2.0);
    runBlock(terminal);
    terminal.getParameter(BinValuePicker::ValueId)->getValue(v);
    EXPECT_EQ(v, 2.5);
}

// Ports, capabilities and names: "Bin Number  [0, B - 1]" follows the
// FFT size; 68 left of the capabilities, no window, "Mode" not exported.
TEST_F(BinValuePickerRig, ShapeAndNames) {
    auto& display = make<FrequencyValueDisplay>(0, SpectralPlane::Frequency);
    EXPECT_EQ(display.getChannels(DirectionInput)[0].name, "Bin Number  [0, 255]");
    EXPECT_EQ(display.getCapabilities(), 68);
    EXPECT_EQ(display.getGuiState(), 2);
    ASSERT_NE(display.getParameter(ParamMode), nullptr);
    EXPECT_FALSE(display.getParameter(ParamMode)->isExported());
    auto& extractor = make<MagnitudeValueExtractor>(0, SpectralPlane::Magnitude);
    EXPECT_EQ(extractor.getParameter(BinValuePicker::ValueId)->getName(), "Magnitude Value");
    EXPECT_EQ(extractor.getChannels(DirectionOutput).size(), 2u);
    test::FakeVorbelContext wide(512, 44100, 1024, 2);
    FrequencyValueDisplay other;
    ASSERT_TRUE(other.init(&wide, wide.getDSPInfo()));
    EXPECT_EQ(other.getChannels(DirectionInput)[0].name, "Bin Number  [0, 511]");
}

} // namespace bin_value_picker_test
} // namespace kestro
