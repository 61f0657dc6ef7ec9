/*
 * Draws curves of one unit per bin and turns mouse events into readouts, strokes or a drag, for
 * three canvases on a common base. Values come in through setDisplayValue or straight into a
 * store, are kept as units, and are drawn when drawCurves passes the stores to drawStore. The
 * constructors size the stores from bins(), so a canvas fits one bin count and is replaced when
 * that changes. setDisplayValue does not ask for a repaint; the caller does so after a batch of
 * values.
 */
#include "gui/panels/SpectralCanvases.h"

#include "engine/util/StringUtils.h"
#include "gui/panels/GraphDropTarget.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <wx/dataobj.h>
#include <wx/dc.h>
#include <wx/dnd.h>
#include <wx/event.h>

#include <cmath>

namespace kestro {

namespace {
namespace spectral_canvases {

// Bind takes one event type at a time, hence the loop; each binding keeps its own copy of the
// handler, so the argument may be a temporary.
void bindMouse(wxWindow* window, std::function<void(wxMouseEvent&)> handler) {
    for (const auto& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK,
          wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_MOUSEWHEEL})
        window->Bind(type, handler);
}

bool anyButton(const wxMouseEvent& event) {
    return event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() || event.Aux1IsDown() ||
           event.Aux2IsDown();
}

} // namespace spectral_canvases
} // namespace

// --- GraphCanvas -------------------------------------------------------------------

GraphCanvas::GraphCanvas(wxWindow* parent, SpectralUsingGraph& module)
    : BaseSpectralCanvas(parent, module), store_(static_cast<std::size_t>(bins()), 0.0f) {
    spectral_canvases::bindMouse(this, [this](wxMouseEvent& e) { onMouseEvent(e); });
}

void GraphCanvas::drawCurves(wxDC& dc) { drawStore(dc, store_); }

void GraphCanvas::onMouseEvent(wxMouseEvent& event) {
    // The readout is for moves with all buttons up. strokeMouse still gets every event, so it sees
    // presses, moves and releases in their order.
    if (event.Moving() && !spectral_canvases::anyButton(event))
        hoverReadout(unscrolled(event), 0);
    strokeMouse(event, store_);
}

// --- DisplayGraphCanvas ------------------------------------------------------------

DisplayGraphCanvas::DisplayGraphCanvas(wxWindow* parent, SpectralUsingGraph& module, std::function<bool()> frozen)
    : BaseSpectralCanvas(parent, module),
      channels_(module.curveCount()),
      stores_(static_cast<std::size_t>(module.curveCount()), std::vector<float>(static_cast<std::size_t>(bins()), 0.0f)),
      frozen_(std::move(frozen)) {
    // One pen per channel, so pens_ and stores_ share an index; channels from 3 on start red. The
    // panel ticks its colour menus by the same rule, min(ch, 3), so change both together.
    for (std::int32_t k = 0; k < channels_; ++k)
        pens_.push_back(k == 0 ? *wxWHITE_PEN : k == 1 ? *wxBLACK_PEN : k == 2 ? *wxGREY_PEN : *wxRED_PEN);
    spectral_canvases::bindMouse(this, [this](wxMouseEvent& e) { onMouseEvent(e); });
}

void DisplayGraphCanvas::setPen(std::int32_t channel, const wxPen& pen) {
    if (channel >= 0 && channel < channels_)
        pens_[static_cast<std::size_t>(channel)] = pen;
}

void DisplayGraphCanvas::setDisplayValue(std::int32_t index, float value) {
    const std::int32_t n = bins();
    if (n <= 0 || index < 0)
        return;
    // With n = 1024 and two channels, index 1030 is channel 1, bin 6. Index 2050 is held at
    // channel 1 and gives bin 1026, which the test below rejects.
    const std::int32_t channel = std::min(index / n, channels_ - 1);
    const std::int32_t bin = index - channel * n;
    if (bin < 0 || bin >= n)
        return;
    stores_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(bin)] = unitAtRefresh(value);
}

// No range check: channel and bin must lie within the stores.
float DisplayGraphCanvas::displayValue(std::int32_t channel, std::int32_t bin) const {
    return stores_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(bin)];
}

// Later channels are drawn over earlier ones.
void DisplayGraphCanvas::drawCurves(wxDC& dc) {
    for (std::int32_t k = 0; k < channels_; ++k) {
        dc.SetPen(pens_[static_cast<std::size_t>(k)]);
        drawStore(dc, stores_[static_cast<std::size_t>(k)]);
    }
}

// Reads the module at the time of the call, not stores_, so the numbers have not gone through the
// unit conversion.
std::string DisplayGraphCanvas::spectrumText() const {
    std::string text;
    std::string one;
    for (std::int32_t j = 0; j < bins(); ++j) {
        KDoubleToString(one, true, module_.getBinValue(j));
        text += one;
        text += ';';
    }
    return text;
}

void DisplayGraphCanvas::onMouseEvent(wxMouseEvent& event) {
    if (event.Moving() && !spectral_canvases::anyButton(event))
        hoverReadout(unscrolled(event), 0);
    // Calling an empty std::function throws, so frozen_ is tested first. It is asked anew at each
    // left press.
    if (!event.LeftDown() || !frozen_ || !frozen_())
        return;
    const std::string text = spectrumText();
    wxCustomDataObject data(GraphDropTarget::spectrumFormat());
    data.SetData(text.size(), text.data());
    wxDropSource source(data, this);
    // DoDragDrop returns only when the drag has ended, so data and source can live on the stack.
    source.DoDragDrop(wxDrag_AllowMove);
}

// --- EditorGraphCanvas -------------------------------------------------------------

EditorGraphCanvas::EditorGraphCanvas(wxWindow* parent, SpectralUsingGraph& module)
    : BaseSpectralCanvas(parent, module) {
    for (auto& c : curves_)
        c.assign(static_cast<std::size_t>(bins()), 0.0f);
    spectral_canvases::bindMouse(this, [this](wxMouseEvent& e) { onMouseEvent(e); });
}

// Row 20 is gain 1, and a full graph height below it is 10^-5. At a height of 200, row 60 gives
// 10^(-5 * 40 / 200) = 0.1.
double EditorGraphCanvas::gainOfUnit(float unit) const {
    return std::pow(10.0, -5.0 * (rowOfUnit(unit) - 20) / graphHeight());
}

void EditorGraphCanvas::setDisplayValue(std::int32_t index, float value) {
    const std::int32_t n = bins();
    // With n = 0 this rejects every index, which keeps the division and remainder below from
    // dividing by zero.
    if (index < 0 || index >= 2 * n)
        return;
    const std::int32_t bin = index % n;
    curves_[index / n][static_cast<std::size_t>(bin)] = unitAtRefresh(value);
    // Units are positions on a logarithmic axis, so they must become gains before they are
    // multiplied: 0.1 times 0.01 gives 0.001.
    const double product = gainOfUnit(curves_[0][static_cast<std::size_t>(bin)]) *
                           gainOfUnit(curves_[1][static_cast<std::size_t>(bin)]);
    curves_[2][static_cast<std::size_t>(bin)] = unitAtRefresh(product);
}

// Curve 0 uses the pen already set in dc; the product comes last and lies on top.
void EditorGraphCanvas::drawCurves(wxDC& dc) {
    drawStore(dc, curves_[0]);
    dc.SetPen(*wxWHITE_PEN);
    drawStore(dc, curves_[1]);
    dc.SetPen(*wxGREY_PEN);
    drawStore(dc, curves_[2]);
}

void EditorGraphCanvas::onMouseEvent(wxMouseEvent& event) { strokeMouse(event, curves_[0]); }

} // namespace kestro
