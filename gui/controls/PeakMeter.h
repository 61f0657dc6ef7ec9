#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <string>

namespace kestro {

// A vertical level meter composed row by row from two images of one size:
// the unlit meter ("off") and the fully lit one ("on"). It fills from the
// bottom on a cube-root scale (-60 dB lights about a tenth) and marks the
// held peak with one lit row. Images that cannot be read, or that differ
// in size, leave the meter unusable: it then paints only its background.
// GUI thread; the owner sets the levels and repaints.
class PeakMeter : public wxPanel {
public:
    PeakMeter(wxWindow* parent, const std::string& onPath, const std::string& offPath);

    // Levels 0..1; larger values draw as 1, NaN and negative ones as 0.
    void setLevels(float level, float hold);
    bool isUsable() const { return usable_; }

    // Lit rows at the bottom of a meter of height rows for a level.
    static int litRows(float level, int height);
    // The row marking a held peak, or -1 when there is none to mark.
    static int holdRow(float hold, int height);
    // The image the next paint shows, composed from the current levels.
    wxImage compose() const;

private:
    void onPaint(wxPaintEvent& event);

    wxImage on_, off_;
    float level_ = 0.0f;
    float hold_ = 0.0f;
    bool usable_ = false;
};

} // namespace kestro
