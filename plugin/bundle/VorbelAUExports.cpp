// The entry points of one build of the plug-in (with the editor or
// without), which the bundle's executable opens and forwards to: a
// component entry and a factory for each of the five flavours, and the
// editor's view factory. Everything else in the build is hidden.

#include "engine/instance/InstanceServices.h"
#include "editing/EditingServices.h"
#include "platform/au/AUPlugInFactory.h"
#include "platform/au/ComponentEntryPoint.h"
#include "plugin/au/VorbelAUPlugin.h"
#include "plugin/au/VorbelAUPluginEffect.h"
#include "plugin/au/VorbelAUPluginEffectSidechain.h"
#include "plugin/au/VorbelAUPluginMIDI.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/au/VorbelAUPluginMIDIEffect.h"

#if VORBEL_GUI_TOOLKIT
#include "gui/toolkit/WxToolkit.h"
#include "gui/view/VorbelAUCocoaView.h"
#endif
#include "platform/au/AUViewFactory.h"

using namespace kestro;
using namespace kestro::au;

namespace {

// Every engine instance of the plug-in gets a layout document, so the
// default layout and the layouts hosts hand back in their saved states
// open, and an undo history, which carries out the engine's replace and
// change-group requests as commands. Installed when the bundle is loaded,
// before any unit exists.
// The ReWire mixer follows the instances' DSP contexts too.
class PluginServices : public EditingServices {
public:
    void updateReWireAudioInfo(std::int32_t sampleRate, std::int32_t blockSize) override {
        if (ReWireManager* manager = ReWireManager::get())
            manager->updateAudioInfo(sampleRate, blockSize);
    }
};

PluginServices documentServices;
const bool documentServicesInstalled = (InstanceServices::install(&documentServices), true);

#if VORBEL_GUI_TOOLKIT
// wxWidgets when the environment names a display, else the headless
// toolkit; chosen at load, before any unit exists. WxToolkit itself goes
// headless when wxWidgets does not start.
const WxToolkit* const guiToolkit = WxToolkit::installForDisplay();
#endif

} // namespace

#define VORBEL_EXPORT extern "C" __attribute__((visibility("default")))

VORBEL_EXPORT OSStatus VorbelAUPluginEntry(ComponentParameters* params, VorbelAUPlugin* object) {
    return ComponentEntryPoint<VorbelAUPlugin, &AUDispatch::LookupMusicDevice>::Dispatch(params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginFactory(const AudioComponentDescription* description) {
    return AUPlugInFactory<VorbelAUPlugin, &AUDispatch::LookupMusicDevice>::Factory(description);
}

VORBEL_EXPORT OSStatus VorbelAUPluginEffectEntry(ComponentParameters* params, VorbelAUPluginEffect* object) {
    return ComponentEntryPoint<VorbelAUPluginEffect, &AUDispatch::LookupBase>::Dispatch(params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginEffectFactory(const AudioComponentDescription* description) {
    return AUPlugInFactory<VorbelAUPluginEffect, &AUDispatch::LookupBase>::Factory(description);
}

VORBEL_EXPORT OSStatus VorbelAUPluginMIDIEffectEntry(ComponentParameters* params, VorbelAUPluginMIDIEffect* object) {
    return ComponentEntryPoint<VorbelAUPluginMIDIEffect, &AUDispatch::LookupMIDI>::Dispatch(params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginMIDIEffectFactory(
    const AudioComponentDescription* description) {
    return AUPlugInFactory<VorbelAUPluginMIDIEffect, &AUDispatch::LookupMIDI>::Factory(description);
}

VORBEL_EXPORT OSStatus VorbelAUPluginEffectSidechainEntry(ComponentParameters* params,
                                                          VorbelAUPluginEffectSidechain* object) {
    return ComponentEntryPoint<VorbelAUPluginEffectSidechain, &AUDispatch::LookupBase>::Dispatch(params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginEffectSidechainFactory(
    const AudioComponentDescription* description) {
    return AUPlugInFactory<VorbelAUPluginEffectSidechain, &AUDispatch::LookupBase>::Factory(description);
}

VORBEL_EXPORT OSStatus VorbelAUPluginMIDIEntry(ComponentParameters* params, VorbelAUPluginMIDI* object) {
    return ComponentEntryPoint<VorbelAUPluginMIDI, &AUDispatch::LookupMIDIProcess>::Dispatch(params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginMIDIFactory(const AudioComponentDescription* description) {
    return AUPlugInFactory<VorbelAUPluginMIDI, &AUDispatch::LookupMIDIProcess>::Factory(description);
}

// The editor's view factory, named by the Cocoa UI property (31). Null in a
// build without the GUI side.
VORBEL_EXPORT const AUViewFactoryInterface* VorbelAUCocoaViewFactory() {
#if VORBEL_GUI_TOOLKIT
    return vorbelAUCocoaViewFactory();
#else
    return nullptr;
#endif
}
