// Components are made once per (bundle, declared unit) and never freed, so
// a component handed out stays valid after its bundle left the folders;
// the search order is rebuilt from the folders whenever a search starts
// from no component.

#include "platform/au/host/ComponentRegistry.h"

#include "platform/au/AUConstants.h"
#include "platform/au/PropertyList.h"
#include "platform/au/host/HostedUnit.h"
#include "platform/au/host/PluginBundle.h"
#include "platform/au/speech/SpeechUnit.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace kestro::au {

// What an AudioComponent handle points to. bundle and hidden change under the registry's mutex;
// the other fields are set before the handle is given out and then stay as they are, so
// getDescription, name, version and bundlePath read them without locking.
struct OpaqueAudioComponent {
    const PluginBundle* bundle = nullptr;  // loaded on first use
    std::string bundlePath;
    std::string name;
    AudioComponentDescription description{};
    UInt32 version = 0;
    std::string factoryFunction;
    AudioComponentFactoryFunction builtIn = nullptr;
    bool hidden = false;
};

// Guarded by mutex. Apart from instances, the maps only grow. order holds plain pointers into
// components and builtIns, which stay valid because neither of them drops an entry.
struct ComponentRegistry::State {
    mutable std::mutex mutex;
    std::vector<std::string> folders;  // empty: the default ones
    std::map<std::string, std::unique_ptr<PluginBundle>> bundles;  // by path, kept loaded
    std::map<std::string, std::string> failedBundles;               // path -> reason, said once
    std::map<std::string, std::vector<PluginBundle::Component>> declared;  // by path, read once
    // Keyed by bundle path and index in that bundle's declared list; the index keeps its meaning
    // because the list is read once per path.
    std::map<std::pair<std::string, std::size_t>, std::unique_ptr<OpaqueAudioComponent>> components;
    std::vector<std::unique_ptr<OpaqueAudioComponent>> builtIns;
    std::vector<AudioComponent> order;
    struct Instance {
        std::unique_ptr<HostedUnit> unit;
        AudioComponent component;
    };
    // Owns the open units: an entry goes in once the unit is open and comes out before it is
    // closed.
    std::map<AudioUnit, Instance> instances;
};

namespace {
namespace componentregistry {

// Zero in want stands for anything, zero in have does not. A want with type 5 and the other two
// codes 0 accepts each component of type 5; one with three zeros accepts every component. No other
// field of the description is compared.
bool matches(const AudioComponentDescription& want, const AudioComponentDescription& have) {
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer);
}

// A folder that cannot be opened gives an empty list: with an error_code, directory_iterator
// becomes the end iterator instead of throwing, so a missing default folder is no error.
std::vector<std::string> bundlesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path& p = entry.path();
        if (p.extension() == ".component" && entry.is_directory(ec))
            out.push_back(p.string());
    }
    // Directory iteration has no specified order; sorting makes the search order repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace componentregistry
} // namespace

ComponentRegistry& ComponentRegistry::instance() {
    // Never destroyed: units may be disposed of by exit handlers, and
    // bundles must stay loaded while anything of theirs may run.
    static ComponentRegistry* registry = new ComponentRegistry();
    return *registry;
}

// Runs during the initialisation of the static in instance(), so SpeechUnit::component() must not
// call instance(): entering it again there is undefined behaviour.
ComponentRegistry::ComponentRegistry() : state_(std::make_unique<State>()) {
    addBuiltIn(speech::SpeechUnit::component());
}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
ComponentRegistry::~ComponentRegistry() = default;

// A variable set to an empty string counts as unset. With XDG_DATA_HOME unset and HOME=/home/u,
// the first folder is /home/u/.local/share/Audio/Plug-Ins/Components; with neither set, only the
// one below /usr/local/share is left.
std::vector<std::string> ComponentRegistry::defaultFolders() {
    std::string user;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        user = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        user = std::string(home) + "/.local/share";
    std::vector<std::string> out;
    if (!user.empty())
        out.push_back(user + "/Audio/Plug-Ins/Components");
    out.push_back("/usr/local/share/Audio/Plug-Ins/Components");
    return out;
}

// Takes effect at the next search from no component; until then findNext goes on through the old
// order.
void ComponentRegistry::setFolders(std::vector<std::string> folders) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->folders = std::move(folders);
}

// Adding a unit again, recognised by factory and subtype, only makes the existing entry visible
// again. Its name, description and version stay those of the first call, and handles given out
// earlier still point to it.
void ComponentRegistry::addBuiltIn(const BuiltIn& unit) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& c : state_->builtIns)
        if (c->builtIn == unit.factory && c->description.componentSubType == unit.description.componentSubType) {
            c->hidden = false;
            return;
        }
    auto c = std::make_unique<OpaqueAudioComponent>();
    c->name = unit.name;
    c->description = unit.description;
    c->version = unit.version;
    c->builtIn = unit.factory;
    state_->builtIns.push_back(std::move(c));
}

// All three codes must be equal; zero is no wildcard here, unlike in findNext. The entry is only
// marked, so a walk already under way can still return it until refresh() rebuilds the order.
void ComponentRegistry::removeBuiltIn(const AudioComponentDescription& d) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& c : state_->builtIns)
        if (c->description.componentType == d.componentType && c->description.componentSubType == d.componentSubType &&
            c->description.componentManufacturer == d.componentManufacturer)
            c->hidden = true;
}

// The caller holds the mutex. Rebuilds the order from the folders but reuses component objects
// already made, so a unit found again in a later search has the same handle as before.
void ComponentRegistry::refresh() {
    State& s = *state_;
    s.order.clear();
    const std::vector<std::string> folders = s.folders.empty() ? defaultFolders() : s.folders;
    for (const std::string& folder : folders)
        for (const std::string& path : componentregistry::bundlesIn(folder)) {
            // Descriptions come from Info.plist: finding units runs no code of theirs.
            auto found = s.declared.find(path);
            // Declarations are read, and their problems logged, when a path is first seen. An
            // Info.plist that changes later is not read again in this process.
            if (found == s.declared.end()) {
                std::vector<std::string> problems;
                found = s.declared.emplace(path, PluginBundle::declaredComponents(path, problems)).first;
                for (const std::string& problem : problems)
                    TraceLog::error(path + ": " + problem);
            }
            const auto& declared = found->second;
            for (std::size_t i = 0; i < declared.size(); ++i) {
                auto& slot = s.components[{path, i}];
                if (!slot) {
                    slot = std::make_unique<OpaqueAudioComponent>();
                    slot->bundlePath = path;
                    slot->name = declared[i].name;
                    slot->description = declared[i].description;
                    slot->version = declared[i].version;
                    slot->factoryFunction = declared[i].factoryFunction;
                }
                s.order.push_back(slot.get());
            }
        }
    for (const auto& c : s.builtIns)
        if (!c->hidden)
            s.order.push_back(c.get());
}

// Walks the order one match at a time. With the order A, B, C, a null after rebuilds it and starts
// at A, while after = A gives at = 1 and tests B next. A component that has left the order
// meanwhile ends the walk with null.
AudioComponent ComponentRegistry::findNext(AudioComponent after, const AudioComponentDescription& description) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    std::size_t at = 0;
    if (!after) {
        refresh();
    } else {
        const auto it = std::find(s.order.begin(), s.order.end(), after);
        if (it == s.order.end())
            return nullptr;
        at = static_cast<std::size_t>(it - s.order.begin()) + 1;
    }
    for (; at < s.order.size(); ++at)
        if (componentregistry::matches(description, s.order[at]->description))
            return s.order[at];
    return nullptr;
}

OSStatus ComponentRegistry::getDescription(AudioComponent component, AudioComponentDescription& out) const {
    if (!component)
        return kAudio_ParamError;
    out = component->description;
    return noErr;
}

OSStatus ComponentRegistry::name(AudioComponent component, std::string& out) const {
    if (!component)
        return kAudio_ParamError;
    out = component->name;
    return noErr;
}

OSStatus ComponentRegistry::version(AudioComponent component, UInt32& out) const {
    if (!component)
        return kAudio_ParamError;
    out = component->version;
    return noErr;
}

std::string ComponentRegistry::bundlePath(AudioComponent component) const {
    return component ? component->bundlePath : std::string();
}

// Loads a bundle's code at first need and remembers it in the component; components of one bundle
// share one PluginBundle through bundles. It takes the mutex itself, so it must not be called with
// the mutex held.
const PluginBundle* ComponentRegistry::bundleOf(AudioComponent component) const {
    if (!component || component->builtIn)
        return nullptr;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!component->bundle) {
        State& s = *state_;
        auto found = s.bundles.find(component->bundlePath);
        if (found == s.bundles.end()) {
            // A failed load is final for this process: later calls answer null without another
            // attempt or log line.
            if (s.failedBundles.count(component->bundlePath))
                return nullptr;
            auto bundle = std::make_unique<PluginBundle>();
            std::string error;
            if (!bundle->load(component->bundlePath, error)) {
                TraceLog::error("Audio Unit bundle not loaded: " + error);
                s.failedBundles[component->bundlePath] = error;
                return nullptr;
            }
            found = s.bundles.emplace(component->bundlePath, std::move(bundle)).first;
        }
        component->bundle = found->second.get();
    }
    return component->bundle;
}

OSStatus ComponentRegistry::newInstance(AudioComponent component, AudioComponentInstance& out) {
    out = nullptr;
    if (!component)
        return kAudio_ParamError;
    AudioComponentFactoryFunction factory = component->builtIn;
    if (!factory) {
        const PluginBundle* bundle = bundleOf(component);
        if (!bundle)
            return kAudioUnitErr_FailedInitialization;
        std::string error;
        factory = bundle->factory(component->factoryFunction, error);
        if (!factory) {
            TraceLog::error(component->bundlePath + ": " + error);
            return kAudioUnitErr_FailedInitialization;
        }
    }
    OSStatus status = noErr;
    // Opened with the mutex free, since a unit may open units of its own and the mutex is not
    // recursive. Until the entry below is made, componentOf answers null for the new instance.
    std::unique_ptr<HostedUnit> unit = HostedUnit::openWithFactory(factory, component->description, status);
    // No unit together with noErr would look like success to the caller, so it is turned into an
    // error.
    if (!unit)
        return status == noErr ? kAudioUnitErr_FailedInitialization : status;
    // Read before the move below, which leaves unit empty.
    out = unit->unit();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->instances[out] = State::Instance{std::move(unit), component};
    return noErr;
}

// The entry goes before the unit is closed. A second disposal of the same instance therefore finds
// nothing and gets kAudio_ParamError, and componentOf already answers null while the unit closes.
OSStatus ComponentRegistry::disposeInstance(AudioComponentInstance instance) {
    std::unique_ptr<HostedUnit> unit;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->instances.find(instance);
        if (it == state_->instances.end())
            return kAudio_ParamError;
        unit = std::move(it->second.unit);
        state_->instances.erase(it);
    }
    // Closed outside the lock: a unit may open or close units of its own.
    unit.reset();
    return noErr;
}

AudioComponent ComponentRegistry::componentOf(AudioComponentInstance instance) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->instances.find(instance);
    return it == state_->instances.end() ? nullptr : it->second.component;
}

// A null inDesc searches with all three codes zero, which matches every component.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    const AudioComponentDescription any{};
    return ComponentRegistry::instance().findNext(inComponent, inDesc ? *inDesc : any);
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (!outDesc)
        return kAudio_ParamError;
    return ComponentRegistry::instance().getDescription(inComponent, *outDesc);
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, PropertyList** outName) {
    if (!outName)
        return kAudio_ParamError;
    *outName = nullptr;
    std::string text;
    const OSStatus status = ComponentRegistry::instance().name(inComponent, text);
    // The string is made only on success. After an error *outName is null and the caller has
    // nothing to delete.
    if (status == noErr)
        *outName = new PropertyList(PropertyList::string(std::move(text)));
    return status;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
    if (!outVersion)
        return kAudio_ParamError;
    return ComponentRegistry::instance().version(inComponent, *outVersion);
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!outInstance)
        return kAudio_ParamError;
    return ComponentRegistry::instance().newInstance(inComponent, *outInstance);
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    return ComponentRegistry::instance().disposeInstance(inInstance);
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return ComponentRegistry::instance().componentOf(inInstance);
}

} // namespace kestro::au
