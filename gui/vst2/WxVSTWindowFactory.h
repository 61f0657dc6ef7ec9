#pragma once

#include "hosting/vst2/VSTGUIBase.h"

namespace kestro {

// The GUI side's windows for hosted VST2 plug-ins, installed when the
// toolkit starts.
class WxVSTWindowFactory : public VSTWindowFactory {
public:
    VSTGUIBase* createEditor(VorbelVST& module, wxWindow* parent, int width, int height) override;
    VSTGUIBase* createGeneric(VorbelVST& module, wxWindow* parent) override;
    bool chooseFiles(const FileChoice& choice, std::vector<std::string>& paths) override;

    static void installOnce();
};

} // namespace kestro
