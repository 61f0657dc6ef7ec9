// The waveform layer on a provider of known samples, without a host
// window: its columns at the peaks' resolution, above and below it, the
// zoom bounds, the selection dragged by Shift and by its edges, and what it
// draws on a memory device context.

#include "gui/views/TLLayerWave.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kestro {
namespace tl_layer_wave_test {

class Provider : public AudioDataProvider {
public:
    Provider(std::uint32_t channels, std::vector<double> samples) : channels_(channels), samples_(std::move(samples)) {}
    std::uint32_t getFrameCount() const override { return static_cast<std::uint32_t>(samples_.size()); }
    std::uint32_t getChannelCount() const override { return channels_; }
    const double* getChannelData(std::uint32_t c) const override { return c < channels_ ? samples_.data() : nullptr; }

    std::uint32_t channels_;
    std::vector<double> samples_;
};

class Host : public TLLayerWaveParent {
public:
    void extentChanged() override { ++extents; }
    void captureMouse() override { captured = true; }
    void releaseMouse() override { captured = false; }
    void setCursor(const wxCursor&) override {}
    void rangeSelected(std::int64_t first, std::int64_t last) override { ranges.push_back({first, last}); }
    void refresh() override { ++refreshes; }

    int extents = 0;
    int refreshes = 0;
    bool captured = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
};

// Frame i holds the value of its 32-frame block: -0.5 in the first half of
// each block, +0.5 in the second, except every fourth block (all 0.25).
std::vector<double> blocks(std::size_t frames) {
    std::vector<double> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = (i / 32) % 4 == 3 ? 0.25 : (i % 32 < 16 ? -0.5 : 0.5);
    return v;
}

// Drawn value of a point's y on a band centred at centre of half height half.
double valueOf(double y, double centre, double half) { return (centre - y) / half; }

TEST(TLLayerWaveTest, ColumnsAtThreeZooms) {
    Host host;
    Provider provider(1, blocks(32 * 40));
    TLLayerWave layer(&host, false);
    layer.setAudioDataProvider(&provider);
    ASSERT_TRUE(layer.dataReady());
    // 32 frames a pixel: one stored pair a column, time order kept.
    EXPECT_EQ(layer.layOut(10 + 30, 100, 0), 30u);
    const auto& p = layer.points(0);
    EXPECT_NEAR(valueOf(p[0].y, 50, 50), -63 * 0.007874016, 1e-6);  // -0.5 first, stored as -63
    EXPECT_NEAR(valueOf(p[1].y, 50, 50), 64 * 0.007874016, 1e-6);
    EXPECT_EQ(p[0].x, 5.0);
    EXPECT_EQ(layer.layOut(10 + 30, 100, 25), 15u) << "the last 15 pairs";
    EXPECT_EQ(layer.layOut(10 + 30, 100, 40), 0u) << "scrolled past the end";

    // 64: two pairs a column, (smallest, largest).
    layer.keyDown('-');
    EXPECT_EQ(layer.framesPerPixel(), 64u);
    const std::uint32_t wide = layer.layOut(10 + 30, 100, 0);
    EXPECT_EQ(wide, 19u) << "a column stops when its first peak + 2 reaches 40";
    EXPECT_NEAR(valueOf(layer.points(0)[2].y, 50, 50), -63 / 127.0, 1e-6);
    EXPECT_NEAR(valueOf(layer.points(0)[3].y, 50, 50), 64 / 127.0, 1e-6);

    // 16: the samples, half a block a column.
    layer.keyDown('+');
    layer.keyDown('+');
    EXPECT_EQ(layer.framesPerPixel(), 16u);
    EXPECT_EQ(layer.layOut(10 + 200, 100, 0), 79u) << "the column ending at the last frame is not drawn";
    EXPECT_NEAR(valueOf(layer.points(0)[0].y, 50, 50), -0.5, 1e-6);
    EXPECT_NEAR(valueOf(layer.points(0)[2].y, 50, 50), 0.5, 1e-6);
}

TEST(TLLayerWaveTest, ZoomAndAmplitudeBounds) {
    Host host;
    Provider provider(1, blocks(320));
    TLLayerWave layer(&host, false);
    layer.setAudioDataProvider(&provider);
    for (int k = 0; k < 40; ++k)
        layer.keyDown('+');
    EXPECT_EQ(layer.framesPerPixel(), 1u);
    for (int k = 0; k < 40; ++k)
        layer.wheelDown(0, 0, -0.1);
    EXPECT_EQ(layer.framesPerPixel(), 131072u);
    layer.setModifiers(TLLayer::ModMeta);
    for (int k = 0; k < 40; ++k)
        layer.wheelUp(0, 0, 0.1);
    EXPECT_EQ(layer.amplitudeZoom(), 32u);
    for (int k = 0; k < 40; ++k)
        layer.wheelDown(0, 0, -0.1);
    EXPECT_EQ(layer.amplitudeZoom(), 1u);
    EXPECT_EQ(layer.framesPerPixel(), 131072u) << "Meta turns the wheel into amplitude only";
}

// Edges dragged past each other swap; reports at every step only when
// asked; a Shift selection past the content reports frames of the data.
TEST(TLLayerWaveTest, SelectionByEdgesAndShift) {
    Host host;
    Provider provider(1, blocks(32 * 100));  // 100 pixels of content
    TLLayerWave layer(&host, true);
    layer.setAudioDataProvider(&provider);
    layer.setSelection(0.2, 0.4);
    layer.layOut(10 + 100, 100, 0);
    EXPECT_EQ(layer.startEdgeX(), 25);
    EXPECT_EQ(layer.endEdgeX(), 45);

    layer.leftDown(26, 10);
    EXPECT_TRUE(host.captured);
    layer.mouseMovedTo(56, 10);  // from the edge at 25, past the end edge: now dragging the end
    EXPECT_TRUE(host.ranges.empty());
    EXPECT_NEAR(layer.selectionStart(), 0.4, 1e-9);
    EXPECT_NEAR(layer.selectionEnd(), 0.51, 1e-9);
    layer.leftUp(66, 10);
    EXPECT_FALSE(host.captured);
    ASSERT_EQ(host.ranges.size(), 1u);
    EXPECT_EQ(host.ranges[0], (std::pair<std::int64_t, std::int64_t>{1280, 1951}));

    layer.setReportWhileDragging(true);
    layer.layOut(10 + 100, 100, 0);
    layer.setModifiers(TLLayer::ModShift);
    layer.leftDown(10, 10);
    layer.mouseMovedTo(50, 10);
    EXPECT_EQ(host.ranges.size(), 2u);
    layer.leftUp(400, 10);  // far past the content
    ASSERT_EQ(host.ranges.size(), 3u);
    EXPECT_EQ(host.ranges.back(), (std::pair<std::int64_t, std::int64_t>{320, 3199}));
}

// The end edge dragged left past a start at 0 leaves two frames selected,
// whatever the zoom: 3,200 frames on 100 pixels at 32 a pixel, on 3,200 at 1.
TEST(TLLayerWaveTest, EndDraggedPastAStartAtZeroKeepsTwoFrames) {
    struct Case {
        int zoomIns;
        std::uint32_t framesPerPixel;
    };
    for (const Case c : {Case{0, 32}, Case{5, 1}}) {
        Host host;
        Provider provider(1, blocks(3200));
        TLLayerWave layer(&host, true);
        layer.setAudioDataProvider(&provider);
        for (int k = 0; k < c.zoomIns; ++k)
            layer.keyDown('+');
        ASSERT_EQ(layer.framesPerPixel(), c.framesPerPixel);
        const double pixels = 3200.0 / c.framesPerPixel;
        layer.setSelection(0.0, 10.0 / pixels);  // end edge 10 pixels in
        layer.layOut(10 + 100, 100, 0);
        ASSERT_EQ(layer.endEdgeX(), 15) << c.framesPerPixel;
        layer.leftDown(15, 10);
        layer.mouseMovedTo(-40, 10);
        EXPECT_EQ(layer.selectionStart(), 0.0) << c.framesPerPixel;
        EXPECT_NEAR(layer.selectionEnd() * 3200.0, 2.0, 1e-9) << c.framesPerPixel;
        layer.leftUp(-40, 10);
        ASSERT_EQ(host.ranges.size(), 1u) << c.framesPerPixel;
        EXPECT_EQ(host.ranges[0], (std::pair<std::int64_t, std::int64_t>{0, 1})) << c.framesPerPixel;
    }
}

// A view under 10 pixels wide, and a provider whose data went, draw no
// columns; more than 32 channels show 32.
TEST(TLLayerWaveTest, NothingToDrawIsDrawnSafely) {
    Host host;
    auto provider = std::make_unique<Provider>(40, blocks(640));
    TLLayerWave layer(&host, false);
    layer.setAudioDataProvider(provider.get());
    EXPECT_EQ(layer.channelCount(), 32u);
    EXPECT_EQ(layer.layOut(6, 100, 0), 0u);
    layer.setAudioDataProvider(nullptr);
    auto other = std::make_unique<Provider>(1, std::vector<double>{});
    layer.setAudioDataProvider(other.get());
    EXPECT_EQ(layer.layOut(100, 100, 0), 0u);
    other.reset();
    EXPECT_FALSE(layer.dataReady());
    wxBitmap bitmap(100, 100);
    wxMemoryDC dc(bitmap);
    layer.draw(dc, wxRect(0, 0, 100, 84), 0, 0);
}

// Four blocks of NaN, then the blocks of 0.25 and +-0.5: at every zoom the
// NaN columns lie on the centre line, not at full scale, and the columns
// after them are as before.
TEST(TLLayerWaveTest, NotANumberIsDrawnAsNoSignal) {
    Host host;
    std::vector<double> samples = blocks(32 * 40);
    std::fill(samples.begin(), samples.begin() + 4 * 32, std::numeric_limits<double>::quiet_NaN());
    Provider provider(1, samples);
    TLLayerWave layer(&host, false);
    layer.setAudioDataProvider(&provider);
    struct Zoom {
        int key;  // 0: as opened
        std::uint32_t framesPerPixel;
        std::size_t nanColumns;
        double next;  // the first value of the column after them
    };
    for (const Zoom z : {Zoom{0, 32, 4, -63 / 127.0}, Zoom{'-', 64, 2, -63 / 127.0}, Zoom{'+', 32, 4, -63 / 127.0},
                         Zoom{'+', 16, 8, -0.5}}) {
        if (z.key)
            layer.keyDown(z.key);
        ASSERT_EQ(layer.framesPerPixel(), z.framesPerPixel);
        ASSERT_GT(layer.layOut(10 + 30, 100, 0), z.nanColumns);
        const auto& p = layer.points(0);
        for (std::size_t i = 0; i < 2 * z.nanColumns; ++i)
            EXPECT_EQ(valueOf(p[i].y, 50, 50), 0.0) << z.framesPerPixel << " point " << i;
        EXPECT_NEAR(valueOf(p[2 * z.nanColumns].y, 50, 50), z.next, 1e-6) << z.framesPerPixel;
    }
}

// A DC of 0.5 on one channel in a 500 x 250 view (drawing area 500 x 234):
// the line lies 58 to 59 pixels above the blue centre guide.
TEST(TLLayerWaveTest, HalfScaleLineAboveTheGuide) {
    Host host;
    Provider provider(1, std::vector<double>(44100, 0.5));
    TLLayerWave layer(&host, false);
    layer.setAudioDataProvider(&provider);
    wxBitmap bitmap(500, 234, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        layer.draw(dc, wxRect(0, 0, 500, 234), 0, 0);
    }
    const wxImage image = bitmap.ConvertToImage();
    int line = -1, guide = -1;
    for (int y = 0; y < 234; ++y) {
        if (line < 0 && image.GetRed(100, y) < 60 && image.GetBlue(100, y) < 60)
            line = y;
        if (guide < 0 && image.GetBlue(100, y) > 200 && image.GetRed(100, y) < 60)
            guide = y;
    }
    EXPECT_EQ(guide, 117);
    EXPECT_GE(guide - line, 58);
    EXPECT_LE(guide - line, 59);
}

} // namespace tl_layer_wave_test
} // namespace kestro
