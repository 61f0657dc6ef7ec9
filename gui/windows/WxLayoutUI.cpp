/*
 * Reports a module window's state for a saved layout: shown and position come live from the frame,
 * the rest of the geometry from the module.
 */
#include "gui/windows/WxLayoutUI.h"

#include "engine/module/Vorbel.h"
#include "gui/windows/GUIContainer.h"

namespace kestro {

bool WxLayoutUI::moduleWindow(Vorbel& module, bool& shown, Geometry& geometry) {
    auto* window = dynamic_cast<GUIContainer*>(module.getGUI());
    if (!window)
        return false;
    shown = window->IsShown();
    geometry = module.getWindowGeometry();
    const wxPoint at = window->GetPosition();
    geometry.x = static_cast<float>(at.x);
    geometry.y = static_cast<float>(at.y);
    return true;
}

} // namespace kestro
