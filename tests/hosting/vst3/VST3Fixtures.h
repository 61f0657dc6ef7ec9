#pragma once

#include "tests/fixtures/TestPaths.h"
#include "tests/fixtures/vst3/VST3FixtureRecord.h"

#include <dlfcn.h>

#include <string>

namespace kestro::test {

// The fixture bundles of tests/fixtures/vst3, built beside the tests.
inline std::string vst3Fixture(const std::string& relative) {
    return vorbel::test::besideTestProgram(VORBEL_VST3_FIXTURES) + "/" + relative;
}

inline const char* kFixtureClass = "{56335846-4958-5455-5245-563000000001}";

// The record of a fixture bundle the module has loaded.
inline VST3FixtureRecord* vst3Record(const std::string& bundle) {
    const std::string base = bundle.substr(bundle.rfind('/') + 1);
    const std::string so = bundle + "/Contents/x86_64-linux/" + base.substr(0, base.size() - 5) + ".so";
    void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto get = reinterpret_cast<VST3FixtureRecord* (*)()>(dlsym(handle, "fixtureRecord"));
    dlclose(handle);
    return get ? get() : nullptr;
}

} // namespace kestro::test
