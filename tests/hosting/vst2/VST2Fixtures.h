#pragma once

#include "platform/vst2/VSTABI.h"
#include "tests/fixtures/TestPaths.h"

#include <dlfcn.h>

#include <string>

namespace kestro::test {

// The fixture plug-ins of tests/fixtures/vst2, built beside the tests.
inline std::string vst2Fixture(const std::string& relative) {
    return vorbel::test::besideTestProgram(VORBEL_VST2_FIXTURES) + "/" + relative;
}

// What a fixture recorded (its FixtureRecord; see FixturePlugin.cc).
struct FixtureRecord {
    int mainsOn;
    int mainsOff;
    int precision;
    int doubleBlocks;
    int floatBlocks;
    int processEventsCalls;
    int lastEventCount;
    vst2::VstMidiEvent events[4096];
    int setChunkCalls;
    int lastChunkSize;
    int lastChunkIndex;
    float params[2];
    int program;
    char names[3][32];
    int closed;
    int connectOutputCalls;
    // The editor (FX_EDITOR): opcodes seen and the last key.
    int editOpenCalls;
    int editCloseCalls;
    int editIdleCalls;
    void* editParent;
    int keyOpcode;
    int keyIndex;
    long long keyValue;
    float keyOpt;
};

// The record of a fixture the module has loaded (the same library).
inline FixtureRecord* fixtureRecord(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto get = reinterpret_cast<FixtureRecord* (*)()>(dlsym(handle, "fixtureRecord"));
    dlclose(handle);
    return get ? get() : nullptr;
}

template <typename F>
F fixtureFunction(const std::string& path, const char* name) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto f = reinterpret_cast<F>(dlsym(handle, name));
    dlclose(handle);
    return f;
}

} // namespace kestro::test
