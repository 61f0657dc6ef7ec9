#pragma once

#include "hosting/au/AUEditorWindow.h"

namespace kestro {

// Makes the windows of hosted Audio Units (AUGUI). GUI thread.
class WxAUWindowFactory : public AUWindowFactory {
public:
    AUEditorWindow* createEditor(VorbelAU& module, wxWindow* parent) override;
    static void installOnce();
};

} // namespace kestro
