#pragma once

#include "hosting/au/AUFactory.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "platform/au/FourCC.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <filesystem>
#include <string>

namespace kestro::test {

// The units of tests/bundles/VorbelHostTestAU.
inline std::string hostTestAUBundle() { return vorbel::test::besideTestProgram(VORBEL_HOST_TEST_AU); }
// The plug-in kit's own test units (a gain whose latency follows a parameter).
inline std::string kitTestAUBundle() { return vorbel::test::besideTestProgram(VORBEL_KIT_TEST_AU); }

constexpr std::uint32_t kTestManufacturer = au::fourCC("Ktst");

// A private data folder whose component folder holds the test bundle (the
// probe helper sees it too, through XDG_DATA_HOME), and a cache folder.
class AUFolders {
public:
    AUFolders() : env_("XDG_DATA_HOME", data.path()) {
        std::filesystem::create_directories(components());
        std::filesystem::create_directory_symlink(hostTestAUBundle(), components() + "/VorbelHostTestAU.component");
        AUFactory::setCacheFolderForTests(cache.path());
        VSTProbeClient::setTimeoutSeconds(20.0);
    }
    ~AUFolders() {
        AUFactory::resetTestSettings();
        VSTProbeClient::setTimeoutSeconds(30.0);
    }
    std::string components() const { return data.path() + "/Audio/Plug-Ins/Components"; }
    std::string cacheFile() const { return cache.path() + "/au_x64.cache"; }
    std::string blacklistFile() const { return cache.path() + "/au_x64_blacklist.cache"; }

    TempFolder data, cache;

private:
    ScopedEnv env_;
};

} // namespace kestro::test

#include "hosting/au/VorbelAU.h"

#include <memory>

namespace kestro::test {

// A module of one of the test units, as the factory would make it (not yet
// initialised: a ModuleHarness does that).
inline std::unique_ptr<VorbelAU> makeTestAU(const char (&type)[5], const char (&subtype)[5], std::int32_t ins,
                                            std::int32_t outs, const std::string& name) {
    return std::make_unique<VorbelAU>("test_" + std::string(subtype), au::fourCC(type), au::fourCC(subtype),
                                      kTestManufacturer, name, ins, outs, nullptr);
}

} // namespace kestro::test
