#pragma once

#include "engine/monitor/AudioDataProvider.h"
#include "engine/monitor/ProviderNotice.h"
#include "gui/views/TLLayer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// The timeline layer that draws an AudioDataProvider's channels as
// waveforms, one band per channel (at most 32), zoomable in time (1 to
// 131072 frames per pixel) and amplitude (1 to 32). It draws from the peaks
// models at 32 frames per pixel and above, from the samples below. It shows
// and edits a selection (Shift-drag, or dragging its edges) reported to the
// host in frames, and draws the first two markers of an
// AudioContextProvider. GUI thread.
class TLLayerWave : public TLLayer {
public:
    static constexpr std::uint32_t kMaxChannels = 32;
    static constexpr std::uint32_t kMaxFramesPerPixel = 131072;
    static constexpr std::uint32_t kMaxAmplitudeZoom = 32;
    static constexpr std::int32_t kMargin = 5;

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    TLLayerWave(TLLayerWaveParent* parent, bool selectionShown);
    ~TLLayerWave() override;

    void setAudioDataProvider(AudioDataProvider* provider);
    void setAudioContextProvider(AudioContextProvider* provider);

    void draw(wxDC& dc, const wxRect& area, std::int32_t scrollOffset, std::int32_t reserved) override;
    void keyDown(std::int64_t keyCode) override;
    void leftDown(std::int32_t x, std::int32_t y) override;
    void leftUp(std::int32_t x, std::int32_t y) override;
    void mouseMovedTo(std::int32_t x, std::int32_t y) override;
    void wheelUp(std::int32_t x, std::int32_t y, double amount) override;
    void wheelDown(std::int32_t x, std::int32_t y, double amount) override;
    void getExtent(std::int32_t& width, std::int32_t& height) override;
    void getAnchor(std::int32_t& x, std::int32_t& y, std::int32_t previousWidth) override;

    // The columns of every channel for a drawing area of width x height at
    // scroll offset; what draw strokes. Answers the columns of channel 0.
    std::uint32_t layOut(std::int32_t width, std::int32_t height, std::int32_t scrollOffset);
    // Channel k's points of the last layout: two per column.
    const std::vector<Point>& points(std::uint32_t channel) const { return points_[channel]; }
    std::uint32_t columns(std::uint32_t channel) const { return columns_[channel]; }

    void setReportWhileDragging(bool on) { reportWhileDragging_ = on; }
    bool dataReady() const { return dataReady_; }
    std::uint32_t framesPerPixel() const { return framesPerPixel_; }
    std::uint32_t amplitudeZoom() const { return amplitudeZoom_; }
    std::uint32_t channelCount() const { return channelCount_; }
    double contentWidthValue() const { return contentWidthValue_; }
    double selectionStart() const { return selectionStart_; }
    double selectionEnd() const { return selectionEnd_; }
    void setSelection(double start, double end);
    std::int32_t startEdgeX() const { return startEdgeX_; }
    std::int32_t endEdgeX() const { return endEdgeX_; }

private:
    // Provider notices come through two doors: one object can be both.
    struct DataSide : AudioDataProviderListener {
        TLLayerWave* layer = nullptr;
        void providerNotice(const ProviderNotice& notice) override { layer->dataNotice(notice); }
    };
    struct ContextSide : AudioContextProviderListener {
        TLLayerWave* layer = nullptr;
        void providerNotice(const ProviderNotice& notice) override { layer->contextNotice(notice); }
    };

    void dataNotice(const ProviderNotice& notice);
    void contextNotice(const ProviderNotice& notice);
    void acquireModels();
    void releaseModels();
    void updateContentWidth();
    std::uint32_t layOutChannel(std::uint32_t k, std::int32_t columns, std::int32_t scrollOffset, float half);
    void findEdges(std::int32_t columns);
    void zoomIn();
    void zoomOut();
    double fractionAt(std::int32_t x) const;
    void reportRange();
    void moveStartEdge(std::int32_t x);
    void moveEndEdge(std::int32_t x);
    void keepSelectionInRange();
    void endEdgeDrag();
    void drawDecorations(wxDC& dc, const wxRect& area);

    TLLayerWaveParent* const waveParent_;
    DataSide dataSide_;
    ContextSide contextSide_;
    std::array<std::vector<Point>, kMaxChannels> points_;
    std::array<std::uint32_t, kMaxChannels> columns_{};
    std::array<PeaksModel*, kMaxChannels> peaks_{};
    std::int64_t contentWidth_ = 0;
    double contentWidthValue_ = 0.0;
    double viewStart_ = 0.0;
    double viewEnd_ = 0.0;
    double anchor_ = 0.0;
    std::int32_t startEdgeX_ = -1;
    std::int32_t endEdgeX_ = -1;
    std::int32_t dragAnchorX_ = 0;
    std::uint64_t frameCount_ = 0;
    double selectionStart_ = 0.0;
    double selectionEnd_ = 1.0;
    bool draggingStart_ = false;
    bool draggingEnd_ = false;
    std::uint32_t framesPerPixel_ = PeaksModel::kFramesPerPeak;
    std::int32_t scrollOffset_ = 0;
    bool dataReady_ = false;
    AudioDataProvider* dataProvider_ = nullptr;
    AudioContextProvider* contextProvider_ = nullptr;
    std::uint32_t channelCount_ = 0;
    bool reportWhileDragging_ = false;
    const bool selectionShown_;
    std::uint32_t amplitudeZoom_ = 1;
    bool selecting_ = false;
    bool selectingSwapped_ = false;
};

} // namespace kestro
