#pragma once

// The host side of finding and opening units by description, in the form
// of the Audio Unit API: AudioComponentFindNext, GetDescription, CopyName,
// GetVersion, InstanceNew, InstanceDispose.
//
// Components are the units that the bundles (*.component) below
// Audio/Plug-Ins/Components of the user data folder ($XDG_DATA_HOME,
// default ~/.local/share), then the local one (/usr/local/share), declare
// in their Info.plist, bundle by bundle in path order; then the units built
// into the host (the speech unit). A search from no component looks at the
// folders again, so units installed meanwhile are found; a bundle once
// loaded stays loaded, so that a component and its instances stay valid.
// Host's main thread (probing, instantiation, disposal).

#include "platform/au/AUComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro::au {

class PluginBundle;

struct OpaqueAudioComponent;
using AudioComponent = OpaqueAudioComponent*;

class ComponentRegistry {
public:
    struct BuiltIn {
        std::string name; // "Manufacturer: Unit"
        AudioComponentDescription description{};
        UInt32 version = 0;
        AudioComponentFactoryFunction factory = nullptr;
    };

    static ComponentRegistry& instance();

    // The component folders searched, in order.
    static std::vector<std::string> defaultFolders();
    // Tests: other folders (empty: the default ones again).
    void setFolders(std::vector<std::string> folders);
    // A unit of the host's own, found after the bundles' units.
    void addBuiltIn(const BuiltIn& unit);
    // Tests: takes a built-in unit out of the search again (its component
    // stays valid).
    void removeBuiltIn(const AudioComponentDescription& description);

    AudioComponent findNext(AudioComponent after, const AudioComponentDescription& description);
    OSStatus getDescription(AudioComponent component, AudioComponentDescription& out) const;
    // The name as "Manufacturer: Unit".
    OSStatus name(AudioComponent component, std::string& out) const;
    OSStatus version(AudioComponent component, UInt32& out) const;
    // The bundle folder of a component; empty for a built-in unit.
    std::string bundlePath(AudioComponent component) const;
    // The bundle a component's code lives in (null for a built-in unit).
    const PluginBundle* bundleOf(AudioComponent component) const;
    OSStatus newInstance(AudioComponent component, AudioComponentInstance& out);
    OSStatus disposeInstance(AudioComponentInstance instance);
    // The component an instance was made from; null for an instance of
    // no component of this registry.
    AudioComponent componentOf(AudioComponentInstance instance) const;

    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

private:
    ComponentRegistry();
    ~ComponentRegistry();
    void refresh();

    struct State;
    std::unique_ptr<State> state_;
};

// The Audio Unit API's calls over ComponentRegistry::instance().
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);
// *outName: a new string the caller deletes.
OSStatus AudioComponentCopyName(AudioComponent inComponent, PropertyList** outName);
OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

} // namespace kestro::au
