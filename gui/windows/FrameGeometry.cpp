/*
 * Passes the geometry helpers' questions and moves on to a wxTopLevelWindow, which it does not own
 * and which must outlive it.
 */
#include "gui/windows/FrameGeometry.h"

#include "plugin/app/AppGlobals.h"

#include <wx/toplevel.h>

namespace kestro {

std::string FrameGeometry::name() const { return window_->GetName().utf8_string(); }

bool FrameGeometry::isMaximisedFrame() const { return window_->IsMaximized(); }

void FrameGeometry::getSize(int& w, int& h) const { window_->GetSize(&w, &h); }

void FrameGeometry::getPosition(int& x, int& y) const { window_->GetPosition(&x, &y); }

void FrameGeometry::setGeometry(int x, int y, int w, int h) { window_->SetSize(x, y, w, h); }

long FrameGeometry::floatingStyle(bool hasParent) {
    if (noFloatingWindows)
        return 0;
    // Without a parent the float flag is left out, as it has meaning only with one.
    return wxFRAME_TOOL_WINDOW | (hasParent ? wxFRAME_FLOAT_ON_PARENT : 0);
}

} // namespace kestro
