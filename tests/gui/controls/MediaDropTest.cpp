// Files dropped onto a generic panel with media choices: loaded into the
// media pool once, and each choice takes the first new file of its kind.

#include "engine/files/MessageBox.h"
#include "engine/media/MediaPool.h"
#include "engine/media/TAFLFactory.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "gui/windows/GenericPanel.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/choice.h>
#include <wx/dnd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kestro::test {
namespace media_drop_test {

using namespace gui_support;
namespace fs = std::filesystem;

// Tests hand lists of paths straight to the panel's own drop target, then read the outcome from
// the module's parameters, the media pool and the choice control. The fixture loads the format
// factory and builds the pool's file filters before any panel exists, and has sox and csvmidi make
// real sound and song files in a folder of its own. The fixture owns the module while the toolkit
// owns the frame and panel, so the frame is closed first and the module goes last.
class MediaModule : public ProbeModule {
public:
    explicit MediaModule(bool withMedia = true) {
        applyName("Media fixture");
        // Both pointers stay null and nothing is declared, which gives the panel that must offer
        // no drop target.
        if (!withMedia)
            return;
        audio = declareParameter(*this, 0, TextDecl{.name = "Sample", .value = "", .gui = GuiChoice});
        audio->setProperty("isMediaPoolAudio", "1");
        midi = declareParameter(*this, 1, TextDecl{.name = "Song", .value = "", .gui = GuiChoice});
        midi->setProperty("isMediaPoolMIDI", "1");
    }
    Parameter* audio = nullptr;
    Parameter* midi = nullptr;
};

std::string valueOf(Parameter* p) {
    std::string text;
    p->getValueText(text);
    return text;
}

class MediaDrops : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TAFL::Factory::instance().load(""));
        MediaPool::instance().buildFileFilters();
        setMessageBox(&box);
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        folder = fs::temp_directory_path() / ("vorbel-drops-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        frame = new TestFrame("drops");
    }
    void TearDown() override {
        // Destroy only marks a top-level window for deletion, so the loop runs once more before
        // the message box, the pool and the factory are taken away.
        frame->Destroy();
        pump(50);
        setMessageBox(nullptr);
        MediaPool::release();
        TAFL::Factory::release();
        fs::remove_all(folder);
    }
    std::string wav(const std::string& name) {
        const std::string path = (folder / name).string();
        // To sox, 100s means 100 samples and not seconds, so the file lasts about 2 ms at 44100
        // Hz. The quotes keep the path whole in the shell.
        const std::string command = "sox -R -r 44100 -n -b 16 -c 1 '" + path + "' synth 100s sine 300 >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    std::string midiFile(const std::string& name) {
        const std::string csv = (folder / (name + ".csv")).string(), path = (folder / name).string();
        // One track with note 60 held from tick 0 to 960, two quarter notes at 480 ticks each. The
        // temporary stream closes at the end of this statement, so the text is on disk before
        // csvmidi reads it.
        std::ofstream(csv) << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 90\n"
                              "1, 960, Note_off_c, 0, 60, 0\n1, 1920, End_track\n0, 0, End_of_file\n";
        EXPECT_EQ(std::system(("csvmidi '" + csv + "' '" + path + "' >/dev/null 2>&1").c_str()), 0);
        return path;
    }
    static bool drop(GenericPanel* panel, const std::vector<std::string>& paths) {
        // The cast gives null for a missing target as well as for one of another class, and both
        // count as a refused drop.
        auto* target = dynamic_cast<wxFileDropTarget*>(panel->GetDropTarget());
        if (!target)
            return false;
        wxArrayString files;
        for (const std::string& path : paths)
            files.Add(wxString::FromUTF8(path));
        return target->OnDropFiles(10, 10, files);
    }

    class Box : public MessageBox {
    public:
        // Swallows the text, so a message sent to this box opens no dialog that would wait for a
        // user.
        void show(const std::string&, const std::string&, int) override {}
    } box;
    fs::path folder;
    std::unique_ptr<MediaModule> owned;  // outlives the frame, which TearDown closes
    TestFrame* frame = nullptr;
};

TEST_F(MediaDrops, EachChoiceTakesTheFirstNewFileOfItsKind) {
    owned = std::make_unique<MediaModule>();
    MediaModule& module = *owned;
    auto* panel = new GenericPanel(module, frame);
    frame->showNow();
    const std::string take = wav("take.wav"), other = wav("other.wav"), song = midiFile("song.mid");
    // One path comes twice to exercise repeats, and the song comes last, so the MIDI choice has to
    // pass over the sound files before it.
    ASSERT_TRUE(drop(panel, {other, take, take, song}));
    MediaPool& pool = MediaPool::instance();
    ASSERT_NE(pool.find(take), nullptr);
    ASSERT_NE(pool.find(song), nullptr);
    // The first loaded audio file in path order.
    EXPECT_EQ(valueOf(module.audio), pool.getShortcutName(other));
    EXPECT_EQ(valueOf(module.midi), pool.getShortcutName(song));
    // The choices list what the pool holds of their kind.
    auto* audioChoice = dynamic_cast<wxChoice*>(panel->FindWindow(GenericPanel::kFirstControl));
    ASSERT_NE(audioChoice, nullptr);
    // The file that was not assigned must be listed too, so the list comes from the pool and not
    // from the parameter's value.
    EXPECT_NE(audioChoice->FindString(wxString::FromUTF8(pool.getShortcutName(take))), wxNOT_FOUND);

    // Files already in the pool are neither loaded again nor assigned.
    module.setParameter(module.audio, std::string("kept"));
    // The drop is still accepted although its one file brings nothing new. An assignment would
    // overwrite the marker text set above.
    ASSERT_TRUE(drop(panel, {take}));
    EXPECT_EQ(valueOf(module.audio), "kept");
}

TEST_F(MediaDrops, APanelWithoutMediaChoicesTakesNoDrops) {
    owned = std::make_unique<MediaModule>(false);
    MediaModule& module = *owned;
    auto* panel = new GenericPanel(module, frame);
    EXPECT_EQ(panel->GetDropTarget(), nullptr);
}

} // namespace media_drop_test
} // namespace kestro::test
