/*
 * Draws a level meter by copying pixel rows from a lit and an unlit image into a new one. Levels
 * are clamped when set, turned into row counts when composed, and the held peak's row is laid over
 * the result. Both images must load with equal sizes before rows are copied.
 */
#include "gui/controls/PeakMeter.h"

#include "platform/log/TraceLog.h"

#include <wx/dcbuffer.h>
#include <wx/imaggif.h>

#include <cmath>
#include <cstring>

namespace kestro {

namespace peak_meter {

constexpr double kCubeRoot = 0.333333333333;

float clampLevel(float level) {
    if (!(level > 0.0f))  // NaN too
        return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

// The unlit rows above a level.
int unlitRows(float level, int height) {
    // The cube root gives quiet levels more room: level 0.3 has the root 0.669, so at height 100
    // the upper 33 rows stay unlit and 67 are lit.
    const double unlit = 1.0 - std::pow(static_cast<double>(clampLevel(level)), kCubeRoot);
    return static_cast<int>(unlit * height);
}

bool load(const std::string& path, wxImage& image) {
    // The handler list is shared by the whole process, so the GIF handler is added just when it is
    // missing; wxImage then owns it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
    // Silences wxWidgets' own messages until the function returns; a failure goes to the trace log
    // instead.
    wxLogNull quiet;
    if (image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_GIF) && image.IsOk())
        return true;
    TraceLog::error("loading through stream failed! for: " + path);
    return false;
}

void copyRow(const wxImage& from, wxImage& to, int row) {
    // wxImage keeps 3 bytes per pixel without padding between rows. Equal widths are what keeps
    // this copy within both buffers.
    const int bytes = from.GetWidth() * 3;
    std::memcpy(to.GetData() + row * bytes, from.GetData() + row * bytes, static_cast<std::size_t>(bytes));
}

} // namespace peak_meter

using namespace peak_meter;

PeakMeter::PeakMeter(wxWindow* parent, const std::string& onPath, const std::string& offPath)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
    // Rows are copied between the images as they are: both must have one
    // size, or the meter stays unusable.
    usable_ = load(onPath, on_) && load(offPath, off_) && on_.GetSize() == off_.GetSize();
    if (usable_) {
        SetSize(off_.GetSize());
        SetMinSize(off_.GetSize());
    }
    if (parent)
        SetBackgroundColour(parent->GetBackgroundColour());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PeakMeter::onPaint, this);
}

void PeakMeter::setLevels(float level, float hold) {
    level_ = clampLevel(level);
    hold_ = clampLevel(hold);
}

int PeakMeter::litRows(float level, int height) {
    const int unlit = unlitRows(level, height);
    // A single row is not shown as lit: at height 100, 98 unlit rows give 2 lit ones, while 99 or
    // 100 give 0. holdRow uses the same limit.
    return unlit < height - 1 ? height - unlit : 0;
}

int PeakMeter::holdRow(float hold, int height) {
    const int row = unlitRows(hold, height);
    return row < height - 1 ? row : -1;
}

wxImage PeakMeter::compose() const {
    if (!usable_)
        return wxImage();
    const int height = off_.GetHeight();
    // Every row is written on every paint: none keeps an older level.
    wxImage composed(off_.GetWidth(), height, false);
    const int firstLit = height - litRows(level_, height);
    for (int row = 0; row < height; ++row)
        copyRow(row >= firstLit ? on_ : off_, composed, row);
    // Copied last so that the peak shows above the lit part; inside the lit part it changes
    // nothing.
    if (const int row = holdRow(hold_, height); row >= 0)
        copyRow(on_, composed, row);
    return composed;
}

void PeakMeter::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (usable_)
        dc.DrawBitmap(wxBitmap(compose()), 0, 0, false);
}

} // namespace kestro
