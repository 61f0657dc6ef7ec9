#pragma once

#include "gui/panels/BaseSpectralCanvas.h"

#include <wx/pen.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kestro {

class GraphDropTarget;

// The Graph and Bin Delay canvas: one curve the mouse draws, a readout of
// the bin under the pointer. GUI thread.
class GraphCanvas : public BaseSpectralCanvas {
public:
    GraphCanvas(wxWindow* parent, SpectralUsingGraph& module);

    // The display store, one unit per bin.
    std::vector<float>& store() { return store_; }

private:
    void drawCurves(wxDC& dc) override;
    void onMouseEvent(wxMouseEvent& event);

    std::vector<float> store_;
};

// The analyzer canvas: one read-only curve per channel in its own pen;
// while the panel is frozen a left press drags channel 0 out as a list of
// numbers in the private spectrum format. GUI thread.
class DisplayGraphCanvas : public BaseSpectralCanvas {
public:
    DisplayGraphCanvas(wxWindow* parent, SpectralUsingGraph& module, std::function<bool()> frozen);

    // Index channel x n + bin; the value normalised, stored at the refresh
    // conversion. Bins outside the canvas are ignored.
    void setDisplayValue(std::int32_t index, float value);
    void setPen(std::int32_t channel, const wxPen& pen);
    const wxPen& pen(std::int32_t channel) const { return pens_[static_cast<std::size_t>(channel)]; }
    float displayValue(std::int32_t channel, std::int32_t bin) const;
    // The dragged text: channel 0's values, each followed by ";".
    std::string spectrumText() const;

private:
    void drawCurves(wxDC& dc) override;
    void onMouseEvent(wxMouseEvent& event);

    std::int32_t channels_;
    std::vector<std::vector<float>> stores_;
    std::vector<wxPen> pens_;
    std::function<bool()> frozen_;
};

// The EQ canvas: the gain curve the mouse draws (curve 0), the measured
// spectrum (curve 1) and their product (curve 2). GUI thread.
class EditorGraphCanvas : public BaseSpectralCanvas {
public:
    EditorGraphCanvas(wxWindow* parent, SpectralUsingGraph& module);

    // Index 0 .. n - 1 curve 0, n .. 2n - 1 curve 1; curve 2 follows.
    void setDisplayValue(std::int32_t index, float value);
    std::vector<float>& curve(int k) { return curves_[static_cast<std::size_t>(k)]; }

private:
    void drawCurves(wxDC& dc) override;
    void onMouseEvent(wxMouseEvent& event);
    double gainOfUnit(float unit) const;

    std::vector<float> curves_[3];
};

} // namespace kestro
