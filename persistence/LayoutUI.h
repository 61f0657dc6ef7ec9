#pragma once

#include "engine/module/Geometry.h"

#include <string>

namespace kestro {

class Vorbel;
class VorbelContext;

// What reading and writing layouts ask of the windows: the patchbay's
// display scale, the questions and file dialogs of a load, and the main
// window's status notice. The GUI installs its implementation at start-up;
// without one the headless default logs every question and takes the
// default answer (No, Cancel) and reports no patchbay.
//
// GUI thread only.
class LayoutUI {
public:
    virtual ~LayoutUI() = default;

    // The backing scale factor (1, or 2 on a high-density display) of the
    // patchbay that shows the instance's layout; -1 when there is none.
    virtual double patchbayScaleFactor(VorbelContext* instance) = 0;
    // A modal question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const std::string& question, const std::string& caption) = 0;
    // A modal open-file dialog starting in folder (empty: anywhere) with
    // defaultFile preset and no filter; true, and path set, when the user
    // confirmed a file.
    virtual bool chooseFile(const std::string& title, const std::string& folder, const std::string& defaultFile,
                            std::string& path) = 0;
    // The module's window: false when it has none; otherwise whether it is
    // shown and its current position and size.
    virtual bool moduleWindow(Vorbel& module, bool& shown, Geometry& geometry) = 0;
    // Sets the notice the instance's main window shows in its status text
    // on its next idle tick. Called only when the instance has a main
    // window.
    virtual void setPendingNotice(VorbelContext* instance, const std::string& text) = 0;

    // Not owned; null restores the headless default.
    static void install(LayoutUI* ui);
    static LayoutUI& get();
};

} // namespace kestro
