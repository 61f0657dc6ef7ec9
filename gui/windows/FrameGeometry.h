#pragma once

#include "plugin/app/WindowGeometry.h"

class wxTopLevelWindow;

namespace kestro {

// A top-level window as the geometry helpers see it, keyed by its toolkit
// name. GUI thread.
class FrameGeometry : public GeometryWindow {
public:
    explicit FrameGeometry(wxTopLevelWindow* window) : window_(window) {}
    std::string name() const override;
    bool isMaximisedFrame() const override;
    void getSize(int& w, int& h) const override;
    void getPosition(int& x, int& y) const override;
    void setGeometry(int x, int y, int w, int h) override;

    // The style of an auxiliary window: floating over its parent unless
    // "Plugin.UI.NoFloatingWindows" was 1 at start-up.
    static long floatingStyle(bool hasParent);

private:
    wxTopLevelWindow* window_;
};

} // namespace kestro
