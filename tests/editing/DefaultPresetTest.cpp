// A new module's default preset: which type ids name a file, and the file
// read into the module with its first preset recalled.

#include "editing/DefaultPreset.h"
#include "engine/config/ApplicationBaseDir.h"
#include "engine/files/MessageBox.h"
#include "engine/module/Vorbel.h"
#include "persistence/PresetSerializer.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/LogCapture.h"

#include <filesystem>
#include <fstream>

namespace kestro::test::default_preset_test {

// The refusals' own lines: the session's disk thread logs its start while
// the first test may already capture.
std::size_t refusals(const LogCapture& log) {
    std::size_t n = 0;
    for (const auto& e : log.entries())
        n += e.message.rfind("loadDefaultPreset:", 0) == 0 ? 1 : 0;
    return n;
}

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
        EXPECT_EQ(refusals(log), c.named ? 0u : 1u) << c.typeId;
    }
}

// A module of the edited layout that takes presets, and a base folder of
// this test's own with an empty presets/default folder in it.
class DefaultPresetLoad : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        for (const char* uid : {"UID_102", "UID_105", "UID_107"})
            if (Vorbel* found = findVorbelByUID(uid); found && found->hasCapabilities(32))
                module = found;
        ASSERT_NE(module, nullptr);
        base = std::filesystem::temp_directory_path() /
               ("default-preset-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::getpid()));
        before = ApplicationBaseDir::read();
        std::filesystem::create_directories(base / "presets" / "default");
        ApplicationBaseDir::setFallback(base.string());
        if (ApplicationBaseDir::read() != base.string())
            GTEST_SKIP() << "Application.baseDir is configured";
    }
    void TearDown() override {
        if (!base.empty()) {
            ApplicationBaseDir::setFallback(before);
            std::filesystem::remove_all(base);
        }
        EditingTest::TearDown();
    }
    std::string defaultFile() const { return (base / "presets" / "default" / (module->getTypeId() + ".vprs")).string(); }

    Vorbel* module = nullptr;
    std::filesystem::path base;
    std::string before;
};

TEST_F(DefaultPresetLoad, TheBaseFoldersFileReplacesThePresetsAndOnlyForPresetTypes) {
    module->clearPresets();
    module->addPreset(false, true);
    module->addPreset(false, true);
    ASSERT_TRUE(PresetSerializer::savePresetsToFile(*module, defaultFile()));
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
        EXPECT_GE(refusals(log), 1u);
    }
    EXPECT_TRUE(module->getPresets().empty());
    module->setTypeId(type);
}

// The message boxes shown while it lives.
class RecordingMessages : public MessageBox {
public:
    RecordingMessages() { setMessageBox(this); }
    ~RecordingMessages() override { setMessageBox(nullptr); }
    void show(const std::string&, const std::string& text, int) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A default file that is damaged or holds presets of another type is no
// default: the module keeps the presets it has, and nothing is shown.
TEST_F(DefaultPresetLoad, AFileThatIsNoDefaultLeavesThePresets) {
    const std::string file = defaultFile();
    module->clearPresets();
    module->addPreset(false, true);
    module->addPreset(false, true);
    module->addPreset(false, true);
    ASSERT_TRUE(PresetSerializer::savePresetsToFile(*module, file));
    std::ifstream in(file, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    std::string otherType = good;
    const std::string typeAttribute = "type=\"" + module->getTypeId() + "\"";
    ASSERT_NE(otherType.find(typeAttribute), std::string::npos);
    otherType.replace(otherType.find(typeAttribute), typeAttribute.size(), "type=\"com.kestro.NoSuchType\"");
    const struct {
        const char* what;
        std::string text;
        bool read;
        std::size_t presets;
    } cases[] = {
        {"good", good, true, 3},
        {"cut short", good.substr(0, good.size() / 2), false, 1},
        {"another type", otherType, false, 1},
        {"no presets document", "<?xml version=\"1.0\"?>\n<BoardLayout/>\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        module->clearPresets();
        module->addPreset(false, true);
        RecordingMessages messages;
        EXPECT_EQ(loadDefaultPreset(*module), c.read);
        EXPECT_EQ(module->getPresets().size(), c.presets);
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
    }
}

} // namespace kestro::test::default_preset_test
