#pragma once

#include "hosting/vst3/VST3EditorWindow.h"

namespace kestro {

// Makes VST3GUI windows for hosted VST3 plug-ins; installing it also
// installs the progress window of plug-in scans.
class WxVST3WindowFactory : public VST3WindowFactory {
public:
    VST3EditorWindow* createEditor(VorbelVST3& module, wxWindow* parent, int width, int height) override;
    static void installOnce();
};

} // namespace kestro
