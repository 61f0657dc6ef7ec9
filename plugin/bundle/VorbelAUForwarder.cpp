// The bundle's executable. It holds none of the plug-in: at load it opens
// the build the process can use beside it, the one with the editor when the
// environment names a display, else the one without wxWidgets and GTK, and
// its entry points forward to that build's. A process without a display
// (an offline render, a scan) so never maps the toolkit's libraries and
// never binds their symbols, which was most of loading the plug-in.

#include "platform/au/AUComponent.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUViewFactory.h"
#include "platform/au/BundleLocator.h"
#include "platform/dl/EntryPoints.h"
#include "platform/toolkit/NamedDisplay.h"

#include <cstdio>
#include <string>

using namespace kestro;
using namespace kestro::au;

namespace {

enum Flavour { Instrument, Effect, MIDIEffect, EffectSidechain, MIDIInstrument, FlavourCount };

struct Build {
    ComponentEntryFunction entries[FlavourCount] = {};
    AudioComponentFactoryFunction factories[FlavourCount] = {};
    AUViewFactoryFunction viewFactory = nullptr;
};

// Where the builds lie: beside this object, in its bundle's code folder.
std::string codeFolder() {
    static const int here = 0;
    return BundleLocator::bundleOfAddress(&here) + "/Contents/x86_64-linux";
}

// Fills build from the named build beside this object; false, with every
// entry null, when it cannot be opened or lacks an entry point.
bool openBuild(Build& build, const char* name) {
    const EntryPoint entries[] = {
        {"VorbelAUPluginEntry", reinterpret_cast<void**>(&build.entries[Instrument])},
        {"VorbelAUPluginFactory", reinterpret_cast<void**>(&build.factories[Instrument])},
        {"VorbelAUPluginEffectEntry", reinterpret_cast<void**>(&build.entries[Effect])},
        {"VorbelAUPluginEffectFactory", reinterpret_cast<void**>(&build.factories[Effect])},
        {"VorbelAUPluginMIDIEffectEntry", reinterpret_cast<void**>(&build.entries[MIDIEffect])},
        {"VorbelAUPluginMIDIEffectFactory", reinterpret_cast<void**>(&build.factories[MIDIEffect])},
        {"VorbelAUPluginEffectSidechainEntry", reinterpret_cast<void**>(&build.entries[EffectSidechain])},
        {"VorbelAUPluginEffectSidechainFactory", reinterpret_cast<void**>(&build.factories[EffectSidechain])},
        {"VorbelAUPluginMIDIEntry", reinterpret_cast<void**>(&build.entries[MIDIInstrument])},
        {"VorbelAUPluginMIDIFactory", reinterpret_cast<void**>(&build.factories[MIDIInstrument])},
        {"VorbelAUCocoaViewFactory", reinterpret_cast<void**>(&build.viewFactory)},
    };
    const std::string path = codeFolder() + "/" + name;
    const std::string failure = openEntryPoints(path.c_str(), entries);
    // Its log is not open yet: what went wrong goes to the host's error output.
    if (!failure.empty())
        std::fprintf(stderr, "%s: %s\n", VORBEL_BUNDLE_NAME, failure.c_str());
    return failure.empty();
}

// The display build where a display is named; the headless one otherwise,
// and where the display build cannot be opened (its toolkit's libraries
// missing, say), so that the plug-in still renders.
Build open() {
    Build build;
#ifdef VORBEL_DISPLAY_BUILD
    if (!namedDisplay().empty() && openBuild(build, VORBEL_DISPLAY_BUILD))
        return build;
#endif
    openBuild(build, VORBEL_HEADLESS_BUILD);
    return build;
}

// Opened when the host loads the bundle, as the plug-in itself was before.
const Build build = open();

OSStatus entry(Flavour flavour, ComponentParameters* params, void* object) {
    return build.entries[flavour] ? build.entries[flavour](params, object) : kAudioUnitErr_FailedInitialization;
}

AudioComponentPlugInInterface* factory(Flavour flavour, const AudioComponentDescription* description) {
    return build.factories[flavour] ? build.factories[flavour](description) : nullptr;
}

} // namespace

#define VORBEL_EXPORT extern "C" __attribute__((visibility("default")))

VORBEL_EXPORT OSStatus VorbelAUPluginEntry(ComponentParameters* params, void* object) {
    return entry(Instrument, params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginFactory(const AudioComponentDescription* description) {
    return factory(Instrument, description);
}
VORBEL_EXPORT OSStatus VorbelAUPluginEffectEntry(ComponentParameters* params, void* object) {
    return entry(Effect, params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginEffectFactory(const AudioComponentDescription* description) {
    return factory(Effect, description);
}
VORBEL_EXPORT OSStatus VorbelAUPluginMIDIEffectEntry(ComponentParameters* params, void* object) {
    return entry(MIDIEffect, params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginMIDIEffectFactory(
    const AudioComponentDescription* description) {
    return factory(MIDIEffect, description);
}
VORBEL_EXPORT OSStatus VorbelAUPluginEffectSidechainEntry(ComponentParameters* params, void* object) {
    return entry(EffectSidechain, params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginEffectSidechainFactory(
    const AudioComponentDescription* description) {
    return factory(EffectSidechain, description);
}
VORBEL_EXPORT OSStatus VorbelAUPluginMIDIEntry(ComponentParameters* params, void* object) {
    return entry(MIDIInstrument, params, object);
}
VORBEL_EXPORT AudioComponentPlugInInterface* VorbelAUPluginMIDIFactory(const AudioComponentDescription* description) {
    return factory(MIDIInstrument, description);
}
// Null without the editor, as the build without it answers.
VORBEL_EXPORT const AUViewFactoryInterface* VorbelAUCocoaViewFactory() {
    return build.viewFactory ? build.viewFactory() : nullptr;
}
