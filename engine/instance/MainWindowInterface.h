#pragma once

#include "engine/module/Geometry.h"

class wxWindow;

namespace kestro {

// The editor panel of one instance, as far as the engine calls it. The
// window side implements it and sets the instance's `mainWindow` and
// `patchbay` while it is open.
//
// GUI thread only.
class MainWindowInterface {
public:
    virtual ~MainWindowInterface() = default;

    // Toggles processing through DeviceManager::setPlaying and updates the
    // play button.
    virtual void onPlayToggleKey() = 0;
    // Closes the editor; clears the instance's `mainWindow` and `patchbay`.
    virtual void close() = 0;
    // Position and size of the editor.
    virtual Geometry getGeometry() = 0;
    // The parent for module windows.
    virtual wxWindow* asWindow() = 0;
};

} // namespace kestro
