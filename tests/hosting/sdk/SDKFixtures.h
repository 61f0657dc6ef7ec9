#pragma once

#include "hosting/sdk/VorbelPlug.h"
#include "tests/fixtures/TestPaths.h"

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// Reaches the module's event ports, as the engine's gathering fills them.
struct VorbelPlugAccess {
    static std::vector<MIDIEvent>& midiIn(VorbelPlug& m, std::uint32_t k) { return m.midiIn[k]; }
    static std::vector<MIDIEvent>& midiOut(VorbelPlug& m, std::uint32_t k) { return m.midiOut[k]; }
    static const PlugMIDIBuffer& midiInBuffer(VorbelPlug& m, std::uint32_t k) { return m.midiInBuffers_[k]; }
    static std::uint32_t count(VorbelPlug& m, PortKind kind, int direction) {
        std::uint32_t n = 0;
        for (const ChannelInfo& c : m.getChannels(direction))
            n += c.kind == kind ? 1 : 0;
        return n;
    }
    static std::int32_t guiState(VorbelPlug& m) { return m.guiState; }
    static std::int32_t capabilities(VorbelPlug& m) { return m.capabilities; }
};

} // namespace kestro

namespace kestro::test {

// The bundles of tests/fixtures/sdk: "plugins" is the tree an
// "Application.baseDir" of sdkFixtureRoot() scans, "extra" holds libraries
// for trees the tests make.
inline std::string sdkFixtureRoot() { return vorbel::test::besideTestProgram(VORBEL_SDK_FIXTURES); }
inline std::string sdkBundle(const std::string& name) { return sdkFixtureRoot() + "/plugins/" + name + ".bundle"; }
inline std::string sdkLibrary(const std::string& name) {
    return sdkBundle(name) + "/Contents/x86_64-linux/" + name + ".so";
}

// Makes folder/<bundle>.bundle around a copy of library (a path).
inline std::string placeBundle(const std::string& folder, const std::string& bundle, const std::string& library) {
    namespace fs = std::filesystem;
    const std::string root = folder + "/" + bundle + ".bundle";
    const std::string stem = fs::path(bundle).filename().string();
    fs::create_directories(root + "/Contents/x86_64-linux");
    fs::copy_file(library, root + "/Contents/x86_64-linux/" + stem + ".so", fs::copy_options::overwrite_existing);
    return root;
}

// The counters a fixture bundle keeps (its vorbelFixtureStats), once the
// module has loaded it.
inline std::int64_t* fixtureStats(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto get = reinterpret_cast<std::int64_t* (*)()>(dlsym(handle, "vorbelFixtureStats"));
    dlclose(handle);
    return get ? get() : nullptr;
}

inline std::unique_ptr<VorbelPlug> makePlug(const std::string& bundle, const std::string& typeId,
                                            const std::string& name = "Plug") {
    return std::make_unique<VorbelPlug>(typeId, name, sdkBundle(bundle));
}

inline MIDIEvent midiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.offset = offset;
    return e;
}

} // namespace kestro::test
