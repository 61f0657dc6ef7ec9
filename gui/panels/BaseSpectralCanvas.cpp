// Columns and bins: below the first 64 columns every further 64 columns
// add the same number of octaves, from twice the bin width at column 64 to
// the Nyquist frequency at column n; columns 0 and 1 show bin 0. With fewer
// than 128 bins there are not two segments to spread, so columns map to
// bins one to one.

#include "gui/panels/BaseSpectralCanvas.h"

#include "engine/dsp/DSPInfo.h"
#include "gui/skin/SkinLook.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/event.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

// The bin count and both maxima are read once, here. A display maximum of exactly 1 selects the
// decibel scale, anything else the linear one. Until the first size event the graph is one pixel
// wide per bin.
BaseSpectralCanvas::BaseSpectralCanvas(wxWindow* parent, SpectralUsingGraph& module)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(400, 310), wxHSCROLL, "panel"),
      module_(module),
      n_(module.binCount()),
      width_(module.binCount()),
      scale_(module.getDisplayMaximum() == 1.0f ? Decibels : Linear),
      top_(module.getDisplayMaximum()),
      maximum_(module.getMaximumValue()) {
    SkinLook::applySkinWindowBackground(this);
    EnableScrolling(true, false);
    SetScrollbars(10, 0, (n_ + 80) / 10, 0);
    Bind(wxEVT_PAINT, &BaseSpectralCanvas::onPaint, this);
    Bind(wxEVT_SIZE, &BaseSpectralCanvas::onSize, this);
    // Losing the capture ends the stroke without a button release. Forgetting the last position
    // keeps the next stroke from being joined to this one.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { lastX_ = lastY_ = -1; });
}

BaseSpectralCanvas::~BaseSpectralCanvas() {
    if (HasCapture())
        ReleaseMouse();
}

// Works in log2 of the frequency, so equal steps are equal ratios. With 1024 bins at 44100 Hz
// there are 16 segments, lo is log2(43.07) = 5.43 and step is (14.43 - 5.43) / 15 = 0.6 octaves.
// The test for two segments also keeps the division by segments - 1 away from zero.
bool BaseSpectralCanvas::logAxis(double& lo, double& step, double& segments) const {
    segments = n_ / 64.0;
    if (segments < 2.0 || !module_.getDSPInfo())
        return false;
    const double nyquist = module_.getDSPInfo()->sampleRate * 0.5;
    lo = std::log2(nyquist / n_) + 1.0;
    step = (std::log2(nyquist) - lo) / (segments - 1.0);
    return true;
}

// Finds the segment g that holds column j, interpolates the exponent inside it and turns the
// frequency back into a bin. With 1024 bins, column 512 is x = 8, seven steps of 0.6 above lo,
// which gives 2^5.2 = 36.76 and so bin 36. Neighbouring columns share bins on the left and skip
// bins on the right.
std::int32_t BaseSpectralCanvas::binForColumn(std::int32_t j) const {
    if (j < 2)
        return 0;
    double lo = 0.0, step = 0.0, segments = 0.0;
    if (!logAxis(lo, step, segments))
        return std::min(j, n_ - 1);
    const double x = static_cast<double>(j) / n_ * segments;
    const auto g = static_cast<std::int32_t>(x);
    // Starts one step below lo because lo belongs to column 64, the start of segment 1, not of
    // segment 0.
    double a = lo - step;
    for (std::int32_t i = 0; i < g; ++i)
        a += step;
    const double frequency = std::exp2((x - g) * step + a);
    const double nyquist = module_.getDSPInfo()->sampleRate * 0.5;
    const double bin = std::trunc(frequency * n_ / nyquist);
    return static_cast<std::int32_t>(std::clamp(bin, 0.0, static_cast<double>(n_ - 1)));
}

// On the decibel scale 240 units span five decades, or 100 dB: 1 gives 20, 0.01 gives 116, and
// 1e-5 or less gives 260. For zero, log10 is minus infinity, which the clamp turns into the bottom
// row.
float BaseSpectralCanvas::unitAtConstruction(double v) const {
    if (scale_ == Linear)
        return static_cast<float>(240.0 * (1.0 - v) + 20.0);
    const double t = v < 0.0 ? 0.0 : std::clamp(-0.2 * std::log10(v), 0.0, 1.0);
    return static_cast<float>(std::trunc(240.0 * t + 20.0));
}

// Rounds to a pixel row at the current height first and converts that row back to units, so the
// result can differ from unitAtConstruction. On the linear scale at height 300, 0.875 becomes row
// offset 37, then 37 / 1.25 = 29.6, and is stored as 49 instead of 50.
float BaseSpectralCanvas::unitAtRefresh(double v) const {
    double t = 1.0 - v;
    if (scale_ == Decibels)
        t = v < 0.0 ? 0.0 : std::clamp(-0.2 * std::log10(v), 0.0, 1.0);
    const double y = std::trunc(height_ * t + 20.0) - 20.0;
    const double k = height_ / 240.0;
    return static_cast<float>(std::trunc(y / k) + 20.0);
}

// Scales the 240 units to the graph height below the 20 pixel top margin: at height 480, unit 140
// is row 260. unitOfRow is the inverse, without the truncation.
int BaseSpectralCanvas::rowOfUnit(float unit) const {
    const double k = height_ / 240.0;
    return 20 + static_cast<int>(std::trunc(k * (std::trunc(unit) - 20.0)));
}

float BaseSpectralCanvas::unitOfRow(int row) const {
    const double k = height_ / 240.0;
    return static_cast<float>((row - 20) / k + 20.0);
}

// Inverse of the unit mapping. In decibels, row 116 at height 240 is f = 0.4 and gives 10^-2 =
// 0.01; the bottom row gives 1e-5, not zero. On the linear scale the top row stands for maximum_,
// while the axis labels use top_.
float BaseSpectralCanvas::valueOfRow(int row) const {
    const double f = static_cast<double>(row - 20) / height_;
    if (scale_ == Linear)
        return static_cast<float>((1.0 - f) * maximum_);
    return static_cast<float>(std::pow(10.0, -5.0 * f));
}

int BaseSpectralCanvas::columnX(std::int32_t i) const {
    return left_ + static_cast<int>(static_cast<double>(width_) / n_ * i);
}

// floor rather than a cast, so that a pixel just left of the axis gives -1 and not column 0. The
// result is not limited to the graph; callers check or clamp it.
std::int32_t BaseSpectralCanvas::columnAt(int x) const {
    return static_cast<std::int32_t>(std::floor(static_cast<double>(n_) * (x - left_) / width_));
}

// GetViewStart counts in scroll units, so the factor 10 must match the unit set by SetScrollbars.
// The canvas does not scroll vertically.
wxPoint BaseSpectralCanvas::unscrolled(const wxMouseEvent& event) const {
    const wxPoint view = GetViewStart();
    return {event.GetX() + view.x * 10, event.GetY()};
}

void BaseSpectralCanvas::showStatus(const std::string& text) {
    if (status_)
        status_->SetStatusText(wxString::FromUTF8(text), 0);
}

// The cut-off is tested before the logarithm, so a zero value reads "-oodB". A value of 0.5 reads
// as about -6.02 dB.
std::string BaseSpectralCanvas::readout(std::int32_t bin, double value, bool fromRow) const {
    char text[96];
    const double hz = module_.binFrequency(bin);
    if (scale_ == Linear)
        std::snprintf(text, sizeof text, "(%d) %fHz: %f", bin, hz, value);
    else if (fromRow ? value * top_ < 0.0001 : value < 1e-5)
        std::snprintf(text, sizeof text, "(%d) %fHz: -oodB", bin, hz);
    else
        std::snprintf(text, sizeof text, "(%d) %fHz: %fdB", bin, hz, 20.0 * std::log10(value));
    return text;
}

// One label per whole segment, starting at lo: 1024 bins at 44100 Hz give 16 labels from 43.07 to
// 22050.00. Without a logarithmic axis the list is empty and drawAxes leaves the ticks out.
std::vector<std::string> BaseSpectralCanvas::frequencyLabels() const {
    std::vector<std::string> labels;
    double lo = 0.0, step = 0.0, segments = 0.0;
    if (n_ < 64 || !logAxis(lo, step, segments))
        return labels;
    const int count = static_cast<int>(segments);
    for (int i = 1; i <= count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", std::exp2(lo + (i - 1) * step));
        labels.emplace_back(text);
    }
    return labels;
}

void BaseSpectralCanvas::onSize(wxSizeEvent& event) {
    // At least one pixel per bin; a narrower window scrolls instead.
    width_ = std::max(n_, event.GetSize().GetWidth() - 2 * left_);
    // The minimum of 240 keeps height_ positive, which the row conversions rely on when they
    // divide by it.
    height_ = std::max(240, event.GetSize().GetHeight() - 70);
    inverseHeight_ = 1.0f / static_cast<float>(height_);
    Refresh();
    event.Skip();
}

void BaseSpectralCanvas::drawAxes(wxDC& dc, int w, int h) {
    // Subtracting half the character height centres each label on its row.
    const auto row = [&](double f) { return static_cast<int>(20 - h / 2 + height_ * (1.0 - f)); };
    char text[32];
    if (scale_ == Linear) {
        dc.DrawText("0.0 -", 0, row(0.0));
        for (double f : {0.25, 0.5, 0.75, 1.0}) {
            std::snprintf(text, sizeof text, "%.2f -", top_ * f);
            dc.DrawText(text, 0, row(f));
        }
    } else {
        dc.DrawText("  -oo -", 0, row(0.0));
        // Ten decibels are a tenth of the height: "-30" stands at 0.7.
        for (int d = 9; d >= 1; --d) {
            std::snprintf(text, sizeof text, "  -%d0 -", d);
            dc.DrawText(text, 0, row((10 - d) / 10.0));
        }
        dc.DrawText("     0 -", 0, row(1.0));
    }
    const int axisY = height_ + 50;
    dc.DrawText("|", static_cast<int>(left_ - 0.1 * w), axisY - 2 * h);
    dc.DrawText("0", static_cast<int>(left_ - 0.25 * w), axisY - h);
    const std::vector<std::string> labels = frequencyLabels();
    const int count = static_cast<int>(labels.size());
    for (int i = 1; i <= count; ++i) {
        dc.DrawText("|", static_cast<int>(left_ - 0.1 * w + static_cast<double>(width_) * i / count), axisY - 2 * h);
        const std::string& label = labels[static_cast<std::size_t>(i - 1)];
        dc.DrawText(label, static_cast<int>(left_ + static_cast<double>(width_) * i / count -
                                            static_cast<double>(label.size()) * w / 2),
                    axisY - h);
    }
}

void BaseSpectralCanvas::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    const int h = dc.GetCharHeight();
    const int w = dc.GetCharWidth();
    // Must be set before anything is drawn, as columnX and the axis start from it; the mouse code
    // then uses the same value.
    left_ = 7 * w;
    drawAxes(dc, w, h);
    dc.SetPen(*wxBLACK_PEN);
    drawCurves(dc);
}

// The store is indexed by bin, not by column, and unless empty needs an entry for each of the n_
// bins. Columns that share a bin form a flat piece of the line.
void BaseSpectralCanvas::drawStore(wxDC& dc, const std::vector<float>& store) {
    if (store.empty())
        return;
    dc.DrawPoint(left_, rowOfUnit(store[0]));
    for (std::int32_t i = 1; i < n_; ++i)
        dc.DrawLine(columnX(i - 1), rowOfUnit(store[static_cast<std::size_t>(binForColumn(i - 1))]), columnX(i),
                    rowOfUnit(store[static_cast<std::size_t>(binForColumn(i))]));
}

void BaseSpectralCanvas::hoverReadout(const wxPoint& at, std::int32_t offset) {
    const std::int32_t column = columnAt(at.x);
    if (at.y < 20 || at.y > height_ + 20 || column < 0 || column >= n_)
        return;
    const std::int32_t bin = binForColumn(column);
    showStatus(readout(bin, module_.getBinValue(offset + bin), false));
}

void BaseSpectralCanvas::writeBin(std::int32_t bin, int row, std::vector<float>* store) {
    // n_ dates from construction, so the module's present count is checked as well.
    if (bin < 0 || bin >= std::min(n_, module_.binCount()))
        return;
    if (store)
        (*store)[static_cast<std::size_t>(bin)] = unitOfRow(row);
    module_.setBinValue(bin, valueOfRow(row));
}

// Writes the bins strictly between the last position and this one; the caller writes the current
// bin. Moving from x = 100, row 50 to x = 110, row 80 gives slope 3, so the first bin after
// previous gets row 53 and the next 56. Integer division drops any fraction of a row.
void BaseSpectralCanvas::fillBetween(int x, int yc, std::int32_t previous, std::int32_t current,
                                     std::vector<float>& store) {
    const int d = lastX_ - x;
    const auto clampRow = [this](int row) { return std::clamp(row, 20, height_ + 20); };
    if (d <= -2 && previous + 1 < current) {
        const int slope = (yc - lastY_) / (x - lastX_);
        for (std::int32_t k = 1; previous + k < current; ++k)
            writeBin(previous + k, clampRow(lastY_ + k * slope), &store);
    } else if (d >= 2 && current + 1 < previous) {
        const int slope = (lastY_ - yc) / (lastX_ - x);
        for (std::int32_t k = 1; current + k < previous; ++k)
            writeBin(current + k, clampRow(yc + k * slope), &store);
    } else if (d > -2 && d < 2) {
        // Even one pixel can pass over bins: with 1024 bins, columns 1022 and 1023 show bins 1010
        // and 1017. Those between get the current row, in the module but not in the store.
        for (std::int32_t b = std::min(previous, current) + 1; b < std::max(previous, current); ++b)
            writeBin(b, yc, nullptr);
    }
}

void BaseSpectralCanvas::drawingStep(int x, int y, std::vector<float>& store) {
    const std::int32_t column = columnAt(x);
    if (column < 0 || column >= n_)
        return;
    const std::int32_t current = binForColumn(column);
    const int yc = std::clamp(y, 20, height_ + 20);
    const double fraction = 1.0 - static_cast<double>(yc - 20) / height_;
    char text[96];
    const double hz = module_.binFrequency(current);
    // fraction measures rows, not amplitude, so at ordinary heights the decibel branch shows
    // "-oodB" for the bottom row alone. Row 116 at height 240 reads -40 dB, matching the 0.01 that
    // valueOfRow writes.
    if (scale_ == Linear)
        std::snprintf(text, sizeof text, "(%d) %fHz: %f", current, hz, fraction * top_);
    else if (fraction * top_ < 0.0001)
        std::snprintf(text, sizeof text, "(%d) %fHz: -oodB", current, hz);
    else
        std::snprintf(text, sizeof text, "(%d) %fHz: %fdB", current, hz, -100.0 * (yc - 20) / height_);
    showStatus(text);
    if (current < static_cast<std::int32_t>(store.size()))
        store[static_cast<std::size_t>(current)] = unitOfRow(yc);
    if (lastX_ != -1 && lastY_ != -1) {
        // A resize during the stroke can move lastX_ outside the columns, hence the clamp.
        const std::int32_t previousColumn = std::clamp(columnAt(lastX_), 0, n_ - 1);
        fillBetween(x, yc, binForColumn(previousColumn), current, store);
    }
    writeBin(current, yc, nullptr);
    lastX_ = x;
    lastY_ = yc;
    Refresh(false);
}

// A press only takes the mouse; the first motion after it writes. Resetting the last position on
// release keeps separate strokes unconnected.
void BaseSpectralCanvas::strokeMouse(wxMouseEvent& event, std::vector<float>& store) {
    const wxPoint at = unscrolled(event);
    if (event.LeftDown()) {
        if (!HasCapture())
            CaptureMouse();
    } else if (event.LeftUp()) {
        if (HasCapture())
            ReleaseMouse();
        lastX_ = -1;
        lastY_ = -1;
    } else if (event.Dragging() && HasCapture()) {
        drawingStep(at.x, at.y, store);
    }
}

} // namespace kestro
