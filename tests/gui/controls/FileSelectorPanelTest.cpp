// The file parameter's control: the name shown, the dialog chosen by the
// parameter's operation and type, save extensions, and the chosen path
// written into the parameter from a real click on "...".

#include "engine/config/Config.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/KButton.h"
#include "gui/panels/FileSelectorPanel.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/GenericPanel.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <filesystem>

namespace kestro::test {
namespace file_selector_panel_test {

using namespace gui_support;

TEST(FileSelectorExtensions, SaveDialogsFixTheExtension) {
    const struct {
        const char* type;
        int filter, preferred;
        const char* path;
        const char* expected;
    } cases[] = {
        {"audio", 0, 0, "/a/take.WAV", "/a/take.aiff"},
        {"audio", 0, 1, "/a/take.WAV", "/a/take.WAV"},
        {"audio", 1, 0, "/a/take", "/a/take.wav"},
        {"audio", 2, 1, "/a/take.wav", "/a/take.flac"},
        {"audio", 3, 0, "/a/take.w64", "/a/take.w64"},
        {"MIDI", 0, 0, "/a/song", "/a/song.mid"},
        {"MIDI", 0, 0, "/a/song.txt", "/a/song.mid"},
        {"PVOC", 0, 0, "/a/frames", "/a/frames.pv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSelectorPanel::withExtension(
                      c.path, FileSelectorPanel::expectedExtension(c.type, c.filter, c.preferred)),
                  c.expected)
            << c.type << " " << c.filter << " " << c.path;
}

class FileModule : public ProbeModule {
public:
    FileModule() {
        applyName("File fixture");
        file = declareParameter(*this, 0, TextDecl{.name = "File", .value = "", .gui = GuiFileSelector});
        setCapabilities(0);
    }
    ContainedGUI* createContainedGUI(wxWindow* parent) override { return new GenericPanel(*this, parent); }
    Parameter* file;
};

FileSelectorPanel* find(wxWindow* in) {
    if (auto* panel = dynamic_cast<FileSelectorPanel*>(in))
        return panel;
    for (wxWindow* child : in->GetChildren())
        if (FileSelectorPanel* panel = find(child))
            return panel;
    return nullptr;
}

class FileSelectors : public ::testing::Test {
protected:
    void TearDown() override {
        if (window)
            window->Destroy();
        pump(50);
        FileSelectorPanel::setChooserForTests(nullptr);
    }
    FileSelectorPanel* open(FileModule& module) {
        window = new GUIContainer(module, Geometry{300.0f, 200.0f, 0.0f, 0.0f}, nullptr);
        window->show(true);
        pump(300);
        return find(window);
    }
    FileModule module;  // outlives the window, which TearDown closes
    GUIContainer* window = nullptr;
};

TEST_F(FileSelectors, ShowsTheNameAndWritesTheChosenPath) {
    FileSelectorPanel* panel = open(module);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->shownName(), "No Selection               ");

    // No properties: the audio save dialog.
    const std::string folder = std::filesystem::temp_directory_path().string();
    writeConfigInt("DiskIO.preferredFormat", 0);
    FileSelectorPanel::Request asked{};
    int calls = 0;
    FileSelectorPanel::setChooserForTests([&](const FileSelectorPanel::Request& request, std::string& path,
                                              int& filter) {
        asked = request;
        ++calls;
        path = folder + "/take.WAV";
        filter = 0;
        return true;
    });
    clickCentre(panel->FindWindow(FileSelectorPanel::kButtonId));
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.message, "Select a file");
    EXPECT_EQ(asked.wildcard.rfind("AIFF (*.aiff)|*.aiff|", 0), 0u);
    std::string value;
    module.file->getValueText(value);
    EXPECT_EQ(value, folder + "/take.aiff");
    EXPECT_EQ(panel->shownName(), "take.aiff");
    std::string stored;
    readConfigString("Application.audioDir", stored);
    EXPECT_EQ(stored, folder);

    // A load of MIDI files from a folder that is gone: no start folder; a
    // cancelled dialog changes nothing.
    writeConfigString("Application.midiDir", folder + "/vorbel-no-such-folder");
    module.file->setProperty("fileOperation", "load");
    module.file->setProperty("fileType", "MIDI");
    FileSelectorPanel::setChooserForTests([&](const FileSelectorPanel::Request& request, std::string&, int&) {
        asked = request;
        return false;
    });
    clickCentre(panel->FindWindow(FileSelectorPanel::kButtonId));
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.message, "Open a MIDI file");
    EXPECT_TRUE(asked.folder.empty());
    module.file->getValueText(value);
    EXPECT_EQ(value, folder + "/take.aiff");

    // Set elsewhere: the window's refresh shows the name.
    module.setParameter(module.file, std::string("/x/y/loop.mid"));
    window->queueUpdate(0);
    window->OnIdle(16.7);
    EXPECT_EQ(panel->shownName(), "loop.mid");
    panel->setFileName("");
    EXPECT_EQ(panel->shownName(), "");

    // Another type: the button does nothing.
    module.file->setProperty("fileType", "text");
    calls = 0;
    FileSelectorPanel::setChooserForTests([&](const FileSelectorPanel::Request&, std::string&, int&) {
        ++calls;
        return false;
    });
    clickCentre(panel->FindWindow(FileSelectorPanel::kButtonId));
    EXPECT_EQ(calls, 0);
}

} // namespace file_selector_panel_test
} // namespace kestro::test
