// A new module's default preset: which type ids name a file, and the file
// read into the module with its first preset recalled.

#include "editing/DefaultPreset.h"
#include "engine/config/ApplicationBaseDir.h"
#include "engine/module/Vorbel.h"
#include "persistence/PresetSerializer.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/LogCapture.h"

#include <filesystem>

namespace kestro::test::default_preset_test {

TEST(DefaultPresetPath, OnlyATypeIdThatStaysInTheFolderNamesAFile) {
    const struct {
        std::string typeId;
        bool named;
    } cases[] = {{"com.kestro.Constant", true}, {"com.kestro.groups.My Kit", true}, {"", false},
                 {".hidden", false},            {"../../etc/passwd", false},       {"a/b", false},
                 {"a\\b", false},               {std::string("a\0b", 3), false}};
    for (const auto& c : cases) {
        LogCapture log;
        const std::string path = defaultPresetPath("/base", c.typeId);
        EXPECT_EQ(path, c.named ? "/base/presets/default/" + c.typeId + ".vprs" : "") << c.typeId;
        EXPECT_EQ(log.entries().empty(), c.named) << c.typeId;
    }
}

using DefaultPresetLoad = EditingTest;

TEST_F(DefaultPresetLoad, TheBaseFoldersFileReplacesThePresetsAndOnlyForPresetTypes) {
    Vorbel* module = nullptr;
    for (const char* uid : {"UID_102", "UID_105", "UID_107"})
        if (Vorbel* found = findVorbelByUID(uid); found && found->hasCapabilities(32))
            module = found;
    ASSERT_NE(module, nullptr);
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("default-preset-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base / "presets" / "default");
    const std::string before = ApplicationBaseDir::read();
    ApplicationBaseDir::setFallback(base.string());
    if (ApplicationBaseDir::read() != base.string())
        GTEST_SKIP() << "Application.baseDir is configured";
    module->clearPresets();
    module->addPreset(false, true);
    module->addPreset(false, true);
    ASSERT_TRUE(PresetSerializer::savePresetsToFile(
        *module, (base / "presets" / "default" / (module->getTypeId() + ".vprs")).string()));
    module->clearPresets();
    EXPECT_TRUE(loadDefaultPreset(*module));
    EXPECT_EQ(module->getPresets().size(), 2u);

    // A type id that would leave the folder reads nothing.
    const std::string type = module->getTypeId();
    module->setTypeId("../" + type);
    module->clearPresets();
    {
        LogCapture log;
        EXPECT_FALSE(loadDefaultPreset(*module));
        EXPECT_FALSE(log.entries().empty());
    }
    EXPECT_TRUE(module->getPresets().empty());
    module->setTypeId(type);
    ApplicationBaseDir::setFallback(before);
    std::filesystem::remove_all(base);
}

} // namespace kestro::test::default_preset_test
