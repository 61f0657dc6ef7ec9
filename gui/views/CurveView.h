#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/views/TLLayerGraph.h"
#include "gui/controls/WheelSteps.h"
#include "gui/views/TimelineScroll.h"

#include <wx/window.h>

#include <memory>
#include <vector>

class wxScrollBar;
class wxScrollEvent;

namespace kestro {

class CurveViewFrame;
class VorbelContext;

// The opener of a curve editor: told when the editor's view goes.
class CurveEditorOwner {
public:
    virtual ~CurveEditorOwner() = default;
    virtual void curveEditorClosed() = 0;
};

// The curve editor's canvas: hosts the curve layer over a module's CurveDB
// (every CurveDB call is forwarded to it), a horizontal scroll bar along the
// bottom 16 pixels, and shows a point's values in the frame's status line.
// Registered for the context's GUI idle calls; the layer's play positions
// are polled at most every 50 ms. GUI thread.
class CurveView : public wxWindow, public TLLayerGraphParent, public GuiIdleListener {
public:
    static constexpr int kScrollBarId = 1020;

    CurveView(CurveViewFrame* frame, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner);
    ~CurveView() override;

    // The module is going: no further CurveDB calls, no idle calls, no notice.
    void detach();

    TLLayerGraph& graph() { return *graph_; }
    wxScrollBar* scrollBar() { return bar_; }
    const TimelineScroll& scroll() const { return scroll_; }
    // Hands a key to the layers as the frame does.
    void sendKey(long keyCode, bool down = true);
    // Draws every layer on dc as a paint would.
    void paintTo(wxDC& dc);

    void OnIdle(double elapsedMs) override;

    void extentChanged() override;
    void captureMouse() override;
    void releaseMouse() override;
    void setCursor(const wxCursor& cursor) override;
    void showValues(double x, double y) override;

    const std::map<double, double>& getCurves() override;
    double getPosition() override;
    void getPositions(std::vector<double>& positions) override;
    bool hasMultiplePositions() override;
    void addPoint(double x, double y) override;
    void deletePoint(double x) override;
    void setSlideMode(std::uint8_t mode) override;
    std::uint8_t isSlideMode() override;

private:
    template <class Op>
    void forward(Op&& op, std::uint32_t mouseStateAfter, bool setMouseState);
    std::uint8_t modifiersOf(const wxMouseEvent& event) const;
    void focusFrame();
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void onWheel(wxMouseEvent& event);
    void onKey(wxKeyEvent& event);
    void onSize(wxSizeEvent& event);
    void onScroll(wxScrollEvent& event);

    CurveDB* curve_;
    VorbelContext* context_;
    CurveEditorOwner* owner_;
    CurveViewFrame* frame_;
    std::unique_ptr<TLLayerGraph> graph_;
    std::vector<TLLayer*> layers_;
    TLLayer* active_ = nullptr;
    wxScrollBar* bar_ = nullptr;
    TimelineScroll scroll_;
    WheelSteps wheel_;
    double idleTime_ = 0.0;
    bool paintSuspended_ = false;
};

} // namespace kestro
