/*
 * Loads a plug-in's shared object and reads which units its bundle declares. load() finds the
 * executable, opens it and then takes the declarations from Info.plist; findComponent() picks one
 * of them, and factory() or entry() turns an exported name into a callable pointer. The
 * declarations can also be read on their own, with no library opened. Failures come back as text
 * in error, while faults in single declarations are gathered as problems and do not stop the rest.
 */
#include "platform/au/host/PluginBundle.h"

#include "platform/au/BundleLocator.h"
#include "platform/au/FourCC.h"
#include "platform/au/PropertyListXml.h"
#include "platform/dl/SharedLibrary.h"
#include "platform/files/WholeFile.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestro::au {

PluginBundle::~PluginBundle() {
    // Null when nothing was loaded; otherwise this gives back the one reference that load() took.
    if (handle_)
        ::dlclose(handle_);
}

bool PluginBundle::load(const std::string& path, std::string& error) {
    // One object holds one library. A second load would overwrite handle_, and the first library's
    // reference could no longer be given back.
    if (handle_) {
        error = "a bundle is loaded already";
        return false;
    }
    // With an error code passed in, the filesystem checks answer false for a path they cannot
    // examine instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        bundlePath_ = path;
        executablePath_ = BundleLocator::executableOfBundle(path);
    } else if (std::filesystem::is_regular_file(path, ec)) {
        executablePath_ = path;
    } else {
        error = "no such bundle: " + path;
        return false;
    }
    if (!std::filesystem::is_regular_file(executablePath_, ec)) {
        error = "bundle has no executable: " + executablePath_;
        return false;
    }
    std::string why;
    handle_ = SharedLibrary::open(executablePath_, why);
    if (!handle_) {
        error = "cannot load " + executablePath_ + ": " + why;
        return false;
    }
    // Faults in Info.plist do not fail the load: the library is open by now, and components_ gets
    // whichever entries could be read.
    if (!bundlePath_.empty())
        components_ = declaredComponents(bundlePath_, problems_);
    return true;
}

// Static, so components_ and problems_ are a local and a parameter here, not the members of the
// same names. A missing or unreadable Info.plist, or one without AudioComponents, gives an empty
// list and no problem; text that does not parse, or a value that is no array, adds one.
std::vector<PluginBundle::Component> PluginBundle::declaredComponents(const std::string& bundlePath,
                                                                      std::vector<std::string>& problems_) {
    std::vector<Component> components_;
    const std::string plistPath = (std::filesystem::path(bundlePath) / "Contents" / "Info.plist").string();
    // A bundle's description is a few keys; the bundle may come from anyone.
    constexpr std::uint64_t kMaxInfoPlistSize = 1u << 20;
    std::string text;
    if (!std::filesystem::exists(plistPath) || !readWholeFile(plistPath, text, kMaxInfoPlistSize))
        return components_;
    PropertyList info;
    std::string error;
    if (!PropertyListXml::read(text, info, error)) {
        problems_.push_back("Info.plist: " + error);
        return components_;
    }
    const PropertyList* list = info.find("AudioComponents");
    if (!list)
        return components_;
    if (!list->is(PropertyList::Kind::Array)) {
        problems_.push_back("Info.plist: AudioComponents is not an array");
        return components_;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const PropertyList& entry = list->item(i);
        Component c;
        // False when the key is absent or its text is not accepted as a four-character code; out
        // is then not to be relied on.
        auto text4 = [&](const char* key, OSType& out) {
            const PropertyList* v = entry.find(key);
            return v && parseFourCC(v->asString(), out);
        };
        const PropertyList* factory = entry.find("factoryFunction");
        if (!text4("type", c.description.componentType) || !text4("subtype", c.description.componentSubType) ||
            !text4("manufacturer", c.description.componentManufacturer) || !factory ||
            factory->asString().empty()) {
            // The index counts from 0, so a fault in the second entry is reported as entry 1. The
            // entries after it are still read.
            problems_.push_back("Info.plist: AudioComponents entry " + std::to_string(i) +
                                " lacks type, subtype, manufacturer or factoryFunction");
            continue;
        }
        // Kept as text; whether the library exports it shows when factory() looks it up. Name and
        // version below are optional and stay empty and 0 when left out.
        c.factoryFunction = factory->asString();
        if (const PropertyList* name = entry.find("name"))
            c.name = name->asString();
        if (const PropertyList* version = entry.find("version"))
            c.version = static_cast<UInt32>(version->asInteger());
        components_.push_back(std::move(c));
    }
    return components_;
}

// The first entry that matches in any of the three ways wins, in Info.plist order, so an earlier
// entry's code beats a later entry's name. A code looks like "augn:ttsp:Kstr". The result points
// into components_ and is valid no longer than this bundle object.
const PluginBundle::Component* PluginBundle::findComponent(const std::string& key) const {
    for (const auto& c : components_) {
        const std::string code = fourCCText(c.description.componentType) + ":" +
                                 fourCCText(c.description.componentSubType) + ":" +
                                 fourCCText(c.description.componentManufacturer);
        if (c.name == key || c.factoryFunction == key || code == key)
            return &c;
    }
    return nullptr;
}

void* PluginBundle::symbol(const std::string& name, std::string& error) const {
    if (!handle_) {
        error = "no bundle loaded";
        return nullptr;
    }
    ::dlerror();
    // A null address is taken as not exported. On success error is left as it was, so callers
    // should test the pointer and not the text.
    void* address = ::dlsym(handle_, name.c_str());
    if (!address)
        error = "bundle does not export " + name;
    return address;
}

// The cast checks nothing: the caller must name a symbol that really has the factory signature.
// The same holds for entry() below.
AudioComponentFactoryFunction PluginBundle::factory(const std::string& name, std::string& error) const {
    return reinterpret_cast<AudioComponentFactoryFunction>(symbol(name, error));
}

ComponentEntryFunction PluginBundle::entry(const std::string& name, std::string& error) const {
    return reinterpret_cast<ComponentEntryFunction>(symbol(name, error));
}

} // namespace kestro::au
