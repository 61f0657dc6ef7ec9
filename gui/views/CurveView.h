#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "gui/views/TLLayerGraph.h"
#include "gui/views/TimelineHost.h"

#include <memory>
#include <vector>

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
// (every CurveDB call is forwarded to it) above the host's scroll bar, and
// shows a point's values in the frame's status line.
// Registered for the context's GUI idle calls; the layer's play positions
// are polled at most every 50 ms. GUI thread.
class CurveView : public TimelineHost, public TLLayerGraphParent, public GuiIdleListener {
public:
    CurveView(CurveViewFrame* frame, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner);
    ~CurveView() override;

    // The module is going: no further CurveDB calls, no idle calls, no notice.
    void detach();

    TLLayerGraph& graph() { return *graph_; }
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
    void focusFrame();
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);

    CurveDB* curve_;
    VorbelContext* context_;
    CurveEditorOwner* owner_;
    CurveViewFrame* frame_;
    std::unique_ptr<TLLayerGraph> graph_;
    double idleTime_ = 0.0;
    bool paintSuspended_ = false;
};

} // namespace kestro
