#pragma once

#include <wx/scrolwin.h>

#include <cstdint>
#include <functional>
#include <vector>

class wxFrame;
class wxMouseEvent;
class wxPaintEvent;

namespace kestro {

class ContainedGUI;
class VariablesMulti;

// The level marks of a bank of variables, one column of 20 pixels each
// from x = 40: hover shows a value, a drag sets the one under the pointer
// within its user range, a double-click asks for a number. Scrolls
// horizontally. GUI thread.
class VariablesMultiCanvas : public wxScrolledWindow {
public:
    VariablesMultiCanvas(wxWindow* parent, VariablesMulti& module, ContainedGUI& panel, wxFrame* statusFrame);
    ~VariablesMultiCanvas() override;

    // Re-reads value id (shown), or every value's user range and the
    // drawing range.
    void readValue(std::int32_t id);
    void readRanges();

    double low() const { return low_; }
    double high() const { return high_; }
    double shown(std::int32_t id) const { return values_[static_cast<std::size_t>(id)]; }
    int drawingHeight() const { return height_; }
    // The column under canvas x (scrolled), or -1.
    int columnAt(int x) const;

    // Tests: answers the number dialog instead (false: cancel).
    using Asker = std::function<bool(const std::string& name, double current, double& typed)>;
    static void setAskerForTests(Asker asker);

private:
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void setValue(int column, double value);
    void showStatus(const std::string& text, std::size_t limit);

    VariablesMulti& module_;
    ContainedGUI& panel_;
    wxFrame* statusFrame_;
    const std::uint32_t count_;
    std::vector<double> userMin_;
    std::vector<double> userMax_;
    std::vector<double> values_;
    int height_ = 300;
    double low_ = 0.0;
    double high_ = 0.0;
};

} // namespace kestro
