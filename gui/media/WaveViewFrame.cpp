/*
 * Reduces a file's samples to low and high pairs and paints them as one vertical line per pixel
 * column. setAudio does the reduction once and fills peaks_; onPaint reads nothing but peaks_, so
 * a repaint or resize does not go back to the samples. The frame reports its end to its owner from
 * the destructor, unless forgetOwner has cleared the pointer first.
 */
#include "gui/media/WaveViewFrame.h"

#include "engine/media/KxAudioFile.h"

#include <wx/dcbuffer.h>
#include <wx/panel.h>

#include <algorithm>

namespace kestro {

namespace {
// Peak pairs per channel: enough for a wide window, small for long files.
constexpr std::uint32_t kPeakBins = 2048;
} // namespace

WaveViewFrame::WaveViewFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size,
                             const wxString& title, bool)
    : wxFrame(parent, wxID_ANY, title, position, size, wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "WaveView"),
      owner_(owner) {
    view_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, "waveView");
    // wxAutoBufferedPaintDC in onPaint requires this style; it also keeps the system from erasing
    // the background first, which would flicker.
    view_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    view_->Bind(wxEVT_PAINT, &WaveViewFrame::onPaint, this);
}

WaveViewFrame::~WaveViewFrame() {
    if (owner_)
        owner_->waveViewClosed();
}

void WaveViewFrame::setAudio(const KxAudioFile* file) {
    peaks_.clear();
    const std::uint32_t frames = file ? file->getNumFrames() : 0;
    if (frames > 0) {
        const std::uint32_t bins = std::min(frames, kPeakBins);
        peaks_.resize(file->getNumChannels());
        for (std::uint32_t k = 0; k < peaks_.size(); ++k) {
            const Sample* samples = file->getChannelData(k);
            peaks_[k].resize(bins);
            for (std::uint32_t b = 0; b < bins; ++b) {
                // 64-bit, since b * frames can pass 32 bits in long files. With 5000 frames and
                // 2048 bins, bin 0 covers frames 0 and 1 and bin 2 covers 4 to 6, so the bins meet
                // without gap or overlap.
                const std::uint64_t from = std::uint64_t(b) * frames / bins;
                const std::uint64_t to = std::max<std::uint64_t>(from + 1, std::uint64_t(b + 1) * frames / bins);
                Peak peak{float(samples[from]), float(samples[from])};
                for (std::uint64_t i = from + 1; i < to; ++i) {
                    peak.low = std::min(peak.low, float(samples[i]));
                    peak.high = std::max(peak.high, float(samples[i]));
                }
                peaks_[k][b] = peak;
            }
        }
    }
    redraw();
}

void WaveViewFrame::redraw() {
    view_->Refresh();
    view_->Update();
}

void WaveViewFrame::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(view_);
    dc.SetBackground(wxBrush(wxColour(24, 24, 28)));
    dc.Clear();
    const wxSize size = view_->GetClientSize();
    if (peaks_.empty() || size.x <= 0 || size.y <= 0)
        return;
    const int bandHeight = size.y / int(peaks_.size());
    dc.SetPen(wxPen(wxColour(96, 200, 120)));
    for (std::size_t k = 0; k < peaks_.size(); ++k) {
        const std::vector<Peak>& bins = peaks_[k];
        const int middle = int(k) * bandHeight + bandHeight / 2;
        const double half = bandHeight / 2.0 - 1.0;
        for (int x = 0; x < size.x; ++x) {
            // Every bin under the pixel column counts, so no peak is skipped.
            const std::size_t from = std::size_t(x) * bins.size() / std::size_t(size.x);
            // At least one bin per column: at 4096 pixels for 2048 bins, columns 0 and 1 both draw
            // bin 0.
            const std::size_t to = std::max(from + 1, std::size_t(x + 1) * bins.size() / std::size_t(size.x));
            Peak column = bins[from];
            for (std::size_t b = from + 1; b < to && b < bins.size(); ++b) {
                column.low = std::min(column.low, bins[b].low);
                column.high = std::max(column.high, bins[b].high);
            }
            const int top = middle - int(column.high * half);
            const int bottom = middle - int(column.low * half);
            // DrawLine leaves out its end point, so the extra pixel keeps silence visible as a
            // line one pixel high.
            dc.DrawLine(x, top, x, bottom + 1);
        }
    }
    drawOverlay(dc, size);
}

} // namespace kestro
