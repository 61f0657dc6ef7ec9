// Columns: at 32 frames per pixel each pixel column is one stored pair of
// the peaks model, in its time order; above, a column combines ceil(M)
// stored pairs (M = frames per pixel / 32) into (smallest, largest); below,
// it scans its frames of the samples and keeps the time order of their
// extremes. Each column gives two points, stroked as one polyline per
// channel band; a value v is drawn at originY - v x half band x amplitude.

#include "gui/views/TLLayerWave.h"

#include <wx/cursor.h>
#include <wx/dc.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestro {

namespace {
namespace wave_layer {

// About 1/127: a stored peak byte of 127 becomes a value of 1.0.
constexpr float kByteToValue = 0.007874016f;

// std::clamp hands a NaN back unchanged, and a NaN cannot be turned into a pixel row, so it is
// tested first and becomes -1.
float clampValue(float v) { return std::isnan(v) ? -1.0f : std::clamp(v, -1.0f, 1.0f); }

// Takes components from 0 to 1 and truncates: 0.75 gives 191 and 0.3 gives 76. A component outside
// that range would not fit the byte.
wxColour colour(double r, double g, double b, double a) {
    return wxColour(static_cast<unsigned char>(r * 255), static_cast<unsigned char>(g * 255),
                    static_cast<unsigned char>(b * 255), static_cast<unsigned char>(a * 255));
}

} // namespace wave_layer
} // namespace

TLLayerWave::TLLayerWave(TLLayerWaveParent* parent, bool selectionShown)
    : TLLayer(parent), waveParent_(parent), selectionShown_(selectionShown) {
    // The two sides are the objects registered with the providers, so they get their way back to
    // the layer before a provider can be set.
    dataSide_.layer = this;
    contextSide_.layer = this;
}

// Setting both providers to null unregisters the listeners and gives the peaks models back. With
// null, the setters return before they call the owner.
TLLayerWave::~TLLayerWave() {
    setAudioContextProvider(nullptr);
    setAudioDataProvider(nullptr);
}

void TLLayerWave::setAudioDataProvider(AudioDataProvider* provider) {
    // The old provider must still be in dataProvider_ here, because releaseModels gives the models
    // back through it, using the channel count read from it.
    if (dataProvider_) {
        releaseModels();
        dataProvider_->removeListener(&dataSide_);
    }
    dataProvider_ = provider;
    dataReady_ = false;
    peaks_.fill(nullptr);
    if (!provider)
        return;
    provider->addListener(&dataSide_);
    // Swapping with an empty vector frees the memory, which clear() would keep. The buffers grow
    // again at the next layout.
    for (auto& points : points_)
        std::vector<Point>().swap(points);
    acquireModels();
    updateContentWidth();
    // Sent even when the new data has the same width as the old, a case in which
    // updateContentWidth stays silent.
    waveParent_->extentChanged();
    dataReady_ = true;
}

void TLLayerWave::setAudioContextProvider(AudioContextProvider* provider) {
    if (contextProvider_)
        contextProvider_->removeListener(&contextSide_);
    contextProvider_ = provider;
    if (provider)
        provider->addListener(&contextSide_);
}

// Needs a provider, and the models held before must have been released, since the pointers and the
// count are overwritten. The cap on the channel count bounds every later loop over the per-channel
// arrays.
void TLLayerWave::acquireModels() {
    channelCount_ = std::min(dataProvider_->getChannelCount(), kMaxChannels);
    frameCount_ = dataProvider_->getFrameCount();
    for (std::uint32_t k = 0; k < channelCount_; ++k)
        peaks_[k] = dataProvider_->getPeaksModel(k);
}

// Clearing each pointer makes a second call harmless: when DataAboutToChange has already released
// the models, a following change of provider returns nothing twice.
void TLLayerWave::releaseModels() {
    for (std::uint32_t k = 0; k < channelCount_; ++k)
        if (peaks_[k]) {
            dataProvider_->releasePeaksModel(k);
            peaks_[k] = nullptr;
        }
}

void TLLayerWave::dataNotice(const ProviderNotice& notice) {
    switch (notice.kind) {
    case DataAboutToChange:
        // From here until DataChanged, draw only clears the area and keys are ignored, so the
        // released models are not read.
        dataReady_ = false;
        if (dataProvider_)
            releaseModels();
        break;
    case DataChanged:
        if (!dataProvider_)
            break;
        acquireModels();
        updateContentWidth();
        // Set before the refresh, so that a draw it causes finds the new models in use.
        dataReady_ = true;
        waveParent_->refresh();
        break;
    case DataProviderGone:
        // Its models go with it: nothing to give back.
        dataReady_ = false;
        // Forgetting the pointer also keeps the destructor from unregistering at a provider that
        // no longer exists.
        dataProvider_ = nullptr;
        peaks_.fill(nullptr);
        break;
    default:
        break;
    }
}

// Marker positions are not stored in the layer but read while drawing, so a move needs just a
// repaint.
void TLLayerWave::contextNotice(const ProviderNotice& notice) {
    if (notice.kind == ContextProviderGone)
        contextProvider_ = nullptr;
    else if (notice.kind == MarkersMoved)
        waveParent_->refresh();
}

// The width in columns is the frame count of channel 0 over the frames per pixel. With 1000 peaks
// of 32 frames and 16 left over, 32016 frames at 64 per pixel give 500.25. Without a model the
// width is 0, which also turns the mouse handlers off.
void TLLayerWave::updateContentWidth() {
    double value = 0.0;
    if (channelCount_ > 0 && peaks_[0]) {
        const PeaksModel& model = *peaks_[0];
        const double frames = static_cast<double>(model.framesPerPeak) * model.peakCount + model.remainderFrames;
        value = frames / framesPerPixel_;
    }
    // layOut comes through here on each draw, so the owner is told only when the width differs;
    // otherwise every repaint would announce a new extent.
    if (value == contentWidthValue_)
        return;
    contentWidthValue_ = value;
    // The whole number serves the extent and the reported range; the exact value converts between
    // fractions and pixels.
    contentWidth_ = static_cast<std::int64_t>(value);
    waveParent_->extentChanged();
}

void TLLayerWave::getExtent(std::int32_t& width, std::int32_t& height) {
    width = static_cast<std::int32_t>(contentWidth_ + 2 * kMargin);
    height = 0;
}

// The anchor is a fraction of the content, so it keeps its place in the data across zooms: 0.5 of
// 500.25 columns is column 250, and after zooming in, 0.5 of 1000.5 is column 500, each plus the
// margin.
void TLLayerWave::getAnchor(std::int32_t& x, std::int32_t& y, std::int32_t) {
    x = static_cast<std::int32_t>(contentWidthValue_ * anchor_) + kMargin;
    y = 0;
}

// Start and end are fractions of the content, stored without a check of order or range. Their
// pixel positions follow at the next layout, and the owner gets no rangeSelected call.
void TLLayerWave::setSelection(double start, double end) {
    selectionStart_ = start;
    selectionEnd_ = end;
    requestRedraw();
}

// --- columns ----------------------------------------------------------------------------------

// A channel without a peaks model (a provider whose data went, a ring that
// could not be allocated) draws no columns.
std::uint32_t TLLayerWave::layOutChannel(std::uint32_t k, std::int32_t columns, std::int32_t o, float half) {
    const PeaksModel* model = peaks_[k];
    if (!model || columns <= 0)
        return 0;
    std::vector<Point>& points = points_[k];
    // The buffer only grows, so it can hold points of an earlier, wider layout past the end. Only
    // the returned number of columns is valid.
    if (points.size() < 2 * static_cast<std::size_t>(columns))
        points.resize(2 * static_cast<std::size_t>(columns));
    const float scale = half * static_cast<float>(amplitudeZoom_);
    const double x0 = originX() + kMargin;
    // Both points of a column share one x, so the polyline runs down or up the column and then on
    // to the next. With a half band of 50 and amplitude 2, a value of 0.5 lies 50 pixels above the
    // origin; nothing cuts a larger value off at the band.
    auto put = [&](std::int32_t i, float first, float second) {
        points[2 * static_cast<std::size_t>(i)] = {x0 + i, originY() - static_cast<double>(first * scale)};
        points[2 * static_cast<std::size_t>(i) + 1] = {x0 + i, originY() - static_cast<double>(second * scale)};
    };
    const std::int64_t peakCount = model->peakCount;
    std::int32_t i = 0;
    if (framesPerPixel_ == model->framesPerPeak) {
        // With 1000 peaks, a scroll of 990 and 100 columns, 10 columns are left. A scroll past the
        // last peak gives 0 instead of a negative count.
        const std::int64_t n = o >= peakCount ? 0 : std::min<std::int64_t>(columns, peakCount - o);
        for (; i < n; ++i) {
            const std::size_t at = 2 * static_cast<std::size_t>(o + i);
            put(i, model->peaks[at] * wave_layer::kByteToValue, model->peaks[at + 1] * wave_layer::kByteToValue);
        }
    } else if (framesPerPixel_ > model->framesPerPeak) {
        const float ratio = static_cast<float>(framesPerPixel_) / static_cast<float>(model->framesPerPeak);
        const auto span = static_cast<std::int64_t>(std::ceil(ratio));
        for (; i < columns; ++i) {
            // At 128 frames per pixel and 32 per peak the ratio is 4, so content column 10 starts
            // at pair 40 and combines pairs 40 to 43.
            const long first = std::lrint(std::floor((static_cast<float>(i + o)) * ratio + 0.5f));
            if (first + ratio >= peakCount)
                break;
            // The limits start reversed so that the first pair replaces them. Both sides of a pair
            // are compared with both limits, because pairs are in time order and either side may
            // be the larger.
            std::int8_t low = 127, high = -127;
            for (std::int64_t p = first; p < first + span && p < peakCount; ++p)
                for (int side = 0; side < 2; ++side) {
                    low = std::min(low, model->peaks[2 * static_cast<std::size_t>(p) + side]);
                    high = std::max(high, model->peaks[2 * static_cast<std::size_t>(p) + side]);
                }
            // A byte of -128 would give about -1.008, which the clamp brings back to -1.
            put(i, wave_layer::clampValue(low / 127.0f), wave_layer::clampValue(high / 127.0f));
        }
    } else {
        const double* samples = dataProvider_ ? dataProvider_->getChannelData(k) : nullptr;
        if (!samples)
            return 0;
        for (; i < columns; ++i) {
            // Widened to 64 bits before multiplying, so a far column in long data does not wrap.
            // At 8 frames per pixel, content column 100 covers frames 800 to 807.
            const std::uint64_t first = std::uint64_t{framesPerPixel_} * static_cast<std::uint64_t>(o + i);
            // Stops before a column could read past the last sample.
            if (first + framesPerPixel_ >= frameCount_)
                break;
            const auto [earlier, later] = extremesInTimeOrder(samples + first, framesPerPixel_);
            put(i, wave_layer::clampValue(static_cast<float>(earlier)),
                wave_layer::clampValue(static_cast<float>(later)));
        }
    }
    return static_cast<std::uint32_t>(i);
}

// A drawing area under 10 pixels wide has no columns at all.
std::uint32_t TLLayerWave::layOut(std::int32_t width, std::int32_t height, std::int32_t scrollOffset) {
    scrollOffset_ = scrollOffset;
    const std::int32_t columns = std::max(0, width - 2 * kMargin);
    const std::uint32_t n = channelCount_;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::int32_t band = height / static_cast<std::int32_t>(n);
        const double half = static_cast<double>(height) / (2.0 * n);
        // The origin must be set before layOutChannel, which places its points around it. For two
        // channels in a height of 101 the band is 50 and the half 25.25, so the origins are rows
        // 25 and 75.
        setOrigin(0, static_cast<std::int32_t>(band * static_cast<double>(k) + half));
        columns_[k] = layOutChannel(k, columns, scrollOffset, static_cast<float>(half));
    }
    // The edges are computed from the content width, so it is brought up to date first.
    updateContentWidth();
    findEdges(columns);
    return n > 0 ? columns_[0] : 0;
}

void TLLayerWave::findEdges(std::int32_t columns) {
    // An edge at -1 is out of view; drawing, grabbing and the hover cursor all test for it.
    startEdgeX_ = endEdgeX_ = -1;
    if (contentWidthValue_ <= 0.0) {
        viewStart_ = viewEnd_ = 0.0;
        return;
    }
    viewStart_ = static_cast<float>(scrollOffset_ / contentWidthValue_);
    viewEnd_ = static_cast<float>(viewStart_ + columns / contentWidthValue_);
    if (!selectionShown_)
        return;
    // With a width of 1000, a scroll of 200 and 400 columns, the view is 0.2 to 0.6, and a
    // selection start of 0.5 lands at 500 - 200 plus the margin.
    auto edgeAt = [&](double f) {
        return static_cast<std::int32_t>(static_cast<float>(f * contentWidthValue_ - scrollOffset_) + kMargin);
    };
    if (selectionStart_ >= viewStart_ && selectionStart_ <= viewEnd_)
        startEdgeX_ = edgeAt(selectionStart_);
    if (selectionEnd_ >= viewStart_ && selectionEnd_ <= viewEnd_)
        endEdgeX_ = edgeAt(selectionEnd_);
}

void TLLayerWave::draw(wxDC& dc, const wxRect& area, std::int32_t scrollOffset, std::int32_t) {
    // Stored even when there is nothing to draw, because the mouse handlers add it to pointer
    // positions.
    scrollOffset_ = scrollOffset;
    redrawn();
    if (!dataReady_) {
        dc.Clear();
        return;
    }
    layOut(area.width, area.height, scrollOffset);
    for (std::uint32_t k = 0; k < channelCount_; ++k) {
        const std::uint32_t count = 2 * columns_[k];
        // A channel without columns has no line to stroke.
        if (count < 2)
            continue;
        std::vector<wxPoint> line(count);
        for (std::uint32_t p = 0; p < count; ++p)
            line[p] = wxPoint(static_cast<int>(points_[k][p].x), static_cast<int>(points_[k][p].y));
        dc.DrawLines(static_cast<int>(count), line.data());
    }
    drawDecorations(dc, area);
}

void TLLayerWave::drawDecorations(wxDC& dc, const wxRect& area) {
    namespace wl = wave_layer;
    // The waves are stroked with whatever pen the context holds, so pen and brush are put back at
    // the end.
    const wxPen keep = dc.GetPen();
    const wxBrush keepBrush = dc.GetBrush();
    if (selectionShown_) {
        dc.SetPen(wxPen(wl::colour(1, 0, 0, 1)));
        for (std::int32_t edge : {startEdgeX_, endEdgeX_})
            if (edge >= 0)
                dc.DrawLine(edge, 0, edge, area.height);
        // The shading runs between the visible edges, or from a single one to the side of the
        // area. With neither in view it fills the graph only if the view lies inside the
        // selection, as 0.4 to 0.6 does in 0.2 to 0.8.
        std::int32_t from = -1, to = -1;
        if (startEdgeX_ >= 0 && endEdgeX_ >= 0)
            from = startEdgeX_, to = endEdgeX_;
        else if (startEdgeX_ >= 0)
            from = startEdgeX_, to = area.width - kMargin;
        else if (endEdgeX_ >= 0)
            from = 0, to = endEdgeX_;
        else if (viewStart_ > selectionStart_ && viewEnd_ < selectionEnd_)
            from = kMargin, to = area.width - kMargin;
        if (from >= 0 && to > from) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wl::colour(0, 0, 0.75, 0.3)));
            dc.DrawRectangle(from, 0, to - from, area.height);
        }
    }
    dc.SetPen(wxPen(wl::colour(0, 0, 1, 1)));
    const std::int32_t n = static_cast<std::int32_t>(channelCount_);
    // Odd steps are the centre lines of the channels, even ones the borders between bands: two
    // channels in a height of 100 give rows 25, 50 and 75.
    for (std::int32_t i = 1; i < 2 * n; ++i) {
        const std::int32_t y = area.height * i / (2 * n);
        dc.DrawLine(kMargin, y, area.width - 2 * kMargin, y);
    }
    if (contextProvider_ && contentWidthValue_ > 0.0) {
        // At most two markers are drawn, the first green and the second yellow, each placed by the
        // same formula as the selection edges.
        const std::int32_t markers = std::min(2, contextProvider_->getMarkerCount());
        for (std::int32_t m = 0; m < markers; ++m) {
            const float position = contextProvider_->getMarkerPosition(m);
            if (position < viewStart_ || position > viewEnd_)
                continue;
            const auto x = static_cast<std::int32_t>(
                static_cast<float>(position * contentWidthValue_ - scrollOffset_) + kMargin);
            dc.SetPen(wxPen(m == 0 ? wl::colour(0, 1, 0, 1) : wl::colour(1, 1, 0, 1)));
            dc.DrawLine(x, 0, x, area.height);
        }
    }
    dc.SetPen(keep);
    dc.SetBrush(keepBrush);
}

// --- zoom -------------------------------------------------------------------------------------

void TLLayerWave::zoomIn() {
    if (framesPerPixel_ > 1)
        framesPerPixel_ /= 2;
    // Halving the frames per pixel doubles the width, and the owner hears of it here. At the limit
    // the width stays the same and only the redraw is requested.
    updateContentWidth();
    requestRedraw();
}

void TLLayerWave::zoomOut() {
    if (framesPerPixel_ <= kMaxFramesPerPixel - 1)
        framesPerPixel_ *= 2;
    updateContentWidth();
    requestRedraw();
}

void TLLayerWave::keyDown(std::int64_t keyCode) {
    if (!dataReady_)
        return;
    switch (keyCode) {
    case '+':
    case '=':
    case 335:  // add
    case 388:  // keypad add
        zoomIn();
        break;
    case '-':
    case '_':
    case 337:  // subtract
    case 390:  // keypad subtract
        zoomOut();
        break;
    default:
        break;
    }
}

void TLLayerWave::wheelUp(std::int32_t, std::int32_t, double) {
    if (getModifiers() & ModMeta) {
        // Amplitude scales the drawn heights only, so the content width is left alone.
        amplitudeZoom_ = std::min(amplitudeZoom_ + 1, kMaxAmplitudeZoom);
        requestRedraw();
        return;
    }
    zoomIn();
}

void TLLayerWave::wheelDown(std::int32_t, std::int32_t, double) {
    if (getModifiers() & ModMeta) {
        // From 1 the subtraction gives 0, which is lifted back to 1.
        amplitudeZoom_ = std::max(amplitudeZoom_ - 1, 1u);
        requestRedraw();
        return;
    }
    zoomOut();
}

// --- selection --------------------------------------------------------------------------------

double TLLayerWave::fractionAt(std::int32_t x) const { return (x + scrollOffset_) / contentWidthValue_; }

// Frames outside the data (a Shift drag past the content) are not reported.
void TLLayerWave::reportRange() {
    // For 500 columns of 64 frames, a selection from 0.25 to 0.5 reports frames 8000 to 15999; the
    // last frame is included, hence the - 1.
    const double frames = contentWidth_ * static_cast<double>(framesPerPixel_);
    auto first = static_cast<std::int64_t>(frames * selectionStart_);
    auto last = static_cast<std::int64_t>(frames * selectionEnd_) - 1;
    const auto end = static_cast<std::int64_t>(frameCount_);
    // With no frames the upper bound would be below the lower one, which std::clamp does not
    // allow.
    if (end > 0) {
        first = std::clamp<std::int64_t>(first, 0, end - 1);
        last = std::clamp<std::int64_t>(last, 0, end - 1);
    }
    waveParent_->rangeSelected(first, last);
}

void TLLayerWave::leftDown(std::int32_t x, std::int32_t) {
    // Pointer positions are divided by the width, so without content a press does nothing.
    if (contentWidthValue_ <= 0.0)
        return;
    if (getModifiers() & ModShift) {
        selectionStart_ = selectionEnd_ = fractionAt(x);
        requestRedraw();
        requestActivation();
        parent()->setCursor(wxCursor(wxCURSOR_SIZEWE));
        parent()->captureMouse();
        selecting_ = true;
        selectingSwapped_ = false;
        return;
    }
    auto take = [&](std::int32_t edge, bool& dragging) {
        if (edge < 0 || std::abs(x - edge) > kMargin)
            return;
        // Measured from the edge and not from the press, so the first move brings the edge under
        // the pointer: edge at 305, press at 308, move to 310 shifts it by 5.
        dragAnchorX_ = edge;
        dragging = true;
        requestActivation();
        anchor_ = (edge + scrollOffset_) / contentWidthValue_;
        parent()->setCursor(wxCursor(wxCURSOR_SIZEWE));
        parent()->captureMouse();
    };
    take(startEdgeX_, draggingStart_);
    take(endEdgeX_, draggingEnd_);
}

// An edge dragged past the other exchanges them and goes on as the other;
// the end never falls below two frames nor passes the data's end.
void TLLayerWave::keepSelectionInRange() {
    // Reached when the end is dragged left of a start at 0: the swap leaves the end at 0, and it
    // becomes two frames, as the product is the total number of frames.
    if (selectionEnd_ <= 0.0)
        selectionEnd_ = 2.0 / (framesPerPixel_ * contentWidthValue_);
    selectionEnd_ = std::min(selectionEnd_, 1.0);
    selectionStart_ = std::max(selectionStart_, 0.0);
}

void TLLayerWave::moveStartEdge(std::int32_t x) {
    selectionStart_ = std::max(0.0, selectionStart_ + (x - dragAnchorX_) / contentWidthValue_);
    anchor_ = selectionStart_;
    if (selectionStart_ > selectionEnd_) {
        // With the end at 0.5, a start dragged to 0.52 becomes the end and 0.5 the start. The
        // flags change over too, so the next move goes to moveEndEdge.
        std::swap(selectionStart_, selectionEnd_);
        draggingStart_ = false;
        draggingEnd_ = true;
        keepSelectionInRange();
        anchor_ = selectionEnd_;
    }
    dragAnchorX_ = x;
}

void TLLayerWave::moveEndEdge(std::int32_t x) {
    selectionEnd_ = std::min(1.0, selectionEnd_ + (x - dragAnchorX_) / contentWidthValue_);
    anchor_ = selectionEnd_;
    // Each move adds only the distance since the previous one, so the pointer position is renewed
    // every time.
    dragAnchorX_ = x;
    if (selectionEnd_ < selectionStart_) {
        std::swap(selectionStart_, selectionEnd_);
        draggingEnd_ = false;
        draggingStart_ = true;
        keepSelectionInRange();
        anchor_ = selectionStart_;
    }
}

void TLLayerWave::mouseMovedTo(std::int32_t x, std::int32_t) {
    if (contentWidthValue_ <= 0.0)
        return;
    if (selecting_) {
        if (getModifiers() & ModShift) {
            (selectingSwapped_ ? selectionStart_ : selectionEnd_) = fractionAt(x);
            // The flag tells which end follows the pointer. Pressed at 0.4 and moved to 0.3, the
            // ends swap to 0.3 and 0.4, and later moves write the start until the pointer crosses
            // 0.4 again.
            if (selectionStart_ > selectionEnd_) {
                std::swap(selectionStart_, selectionEnd_);
                selectingSwapped_ = !selectingSwapped_;
            }
            if (reportWhileDragging_)
                reportRange();
            requestRedraw();
            return;
        }
        // Shift was let go during the drag: the selection stays as last moved, the mouse is given
        // back, and the event goes on as a plain move.
        selecting_ = selectingSwapped_ = false;
        parent()->releaseMouse();
    }
    if (draggingStart_ || draggingEnd_) {
        if (draggingStart_)
            moveStartEdge(x);
        else
            moveEndEdge(x);
        requestRedraw();
        requestActivation();
        if (reportWhileDragging_)
            reportRange();
        return;
    }
    // The test for -1 is needed because a pointer near the left side would otherwise count as
    // close to a hidden edge.
    const bool nearEdge = (startEdgeX_ != -1 && std::abs(x - startEdgeX_) <= kMargin) ||
                          (endEdgeX_ != -1 && std::abs(x - endEdgeX_) <= kMargin);
    parent()->setCursor(nearEdge ? wxCursor(wxCURSOR_SIZEWE) : wxCursor());
}

void TLLayerWave::endEdgeDrag() {
    dragAnchorX_ = -1;
    // Reported at the end of every edge drag, whether or not the moves were reported.
    reportRange();
    draggingStart_ = draggingEnd_ = false;
    parent()->releaseMouse();
    parent()->setCursor(wxCursor());
    requestRedraw();
}

void TLLayerWave::leftUp(std::int32_t x, std::int32_t) {
    if (contentWidthValue_ <= 0.0)
        return;
    if (selecting_) {
        if (getModifiers() & ModShift) {
            selectionEnd_ = fractionAt(x);
            if (selectionEnd_ < selectionStart_)
                std::swap(selectionStart_, selectionEnd_);
            reportRange();
            parent()->setCursor(wxCursor());
            requestRedraw();
        }
        // Outside the Shift test, so the capture from leftDown is given back even if Shift was
        // released first.
        parent()->releaseMouse();
        selecting_ = selectingSwapped_ = false;
        return;
    }
    // The release position is applied before endEdgeDrag reports the range. A release without a
    // drag returns early and leaves the mouse capture alone.
    if (draggingStart_)
        moveStartEdge(x);
    else if (draggingEnd_)
        moveEndEdge(x);
    else
        return;
    endEdgeDrag();
}

} // namespace kestro
