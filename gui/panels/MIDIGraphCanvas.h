#pragma once

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <string>

class wxFrame;

namespace kestro {

class ContainedGUI;
class Vorbel;

// A 128-entry MIDI curve (parameters 0..127, values 0..127) drawn over the
// input axis: hover shows an entry, a stroke draws values (skipped entries
// filled along a line), a double-click opens "Graph Settings". GUI thread;
// module and panel outlive the canvas.
class MIDIGraphCanvas : public wxPanel {
public:
    MIDIGraphCanvas(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame);
    ~MIDIGraphCanvas() override;

    // The drawn position of entry id again from its parameter.
    void entryChanged(int id);

    float point(int i) const { return points_[static_cast<std::size_t>(i)]; }
    int leftMargin() const { return leftMargin_; }
    int graphWidth() const { return graphWidth_; }
    int graphHeight() const { return graphHeight_; }

private:
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void onSize(wxSizeEvent& event);
    // The entry under x; -1 outside the axis or while it has no width.
    int indexAt(int x) const;
    void drawStep(int x, int y);
    void runDialog();
    void write(int i, int value, bool asFloat);
    float yOfValue(double value) const;
    void status(const std::string& text);

    std::array<float, 128> points_{};
    std::int32_t lastIndex_ = -1;
    std::int32_t lastValue_ = -1;
    std::int32_t leftMargin_ = 0;
    Vorbel& module_;
    wxFrame* statusFrame_;
    float valueMin_ = 0.0f;
    float labelMin_ = 0.0f;
    float valueMax_ = 127.0f;
    float labelMax_ = 127.0f;
    ContainedGUI& panel_;
    std::string pointName_;
    std::int32_t graphHeight_ = 128;
    std::int32_t bottomY_ = 148;
    double inverseHeight_ = 0.0078125;
    std::int32_t graphWidth_ = 158;
};

} // namespace kestro
