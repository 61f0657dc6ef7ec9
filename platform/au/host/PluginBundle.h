#pragma once

#include "platform/au/AUComponent.h"

#include <string>
#include <vector>

namespace kestro::au {

// A plug-in bundle on disk, Name.component/Contents/x86_64-linux/Name.so,
// with the units it declares in Contents/Info.plist (the "AudioComponents"
// array: type, subtype and manufacturer as four characters, name, version,
// factoryFunction). The shared object stays loaded as long as the bundle
// object lives (and, linked with -z nodelete, for the rest of the process).
// Host's main thread.
class PluginBundle {
public:
    struct Component {
        std::string name;
        AudioComponentDescription description{};
        UInt32 version = 0;
        std::string factoryFunction;
    };

    PluginBundle() = default;
    ~PluginBundle();
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    // path: the bundle folder, or a shared object directly (then there is no
    // Info.plist). False with a one-line reason in error.
    bool load(const std::string& path, std::string& error);

    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& executablePath() const { return executablePath_; }
    // Units declared in Info.plist (none without one); entries that could
    // not be read are listed in problems().
    const std::vector<Component>& components() const { return components_; }
    const std::vector<std::string>& problems() const { return problems_; }

    // The units a bundle folder declares, read without loading its code;
    // entries that could not be read are added to problems.
    static std::vector<Component> declaredComponents(const std::string& bundlePath,
                                                     std::vector<std::string>& problems);

    // By name, by factory function, or by "type:subtype:manufacturer"; null
    // when none matches.
    const Component* findComponent(const std::string& key) const;

    // The exported factory or entry named symbol; null with error when the
    // bundle does not export it.
    AudioComponentFactoryFunction factory(const std::string& symbol, std::string& error) const;
    ComponentEntryFunction entry(const std::string& symbol, std::string& error) const;
    // Any exported symbol (the view factory a unit names); null with error
    // when the bundle does not export it.
    void* symbol(const std::string& name, std::string& error) const;

private:

    void* handle_ = nullptr;
    std::string bundlePath_;
    std::string executablePath_;
    std::vector<Component> components_;
    std::vector<std::string> problems_;
};

} // namespace kestro::au
