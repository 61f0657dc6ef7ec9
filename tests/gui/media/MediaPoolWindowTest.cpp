// The media pool window on a display: tables filled from the pool's notices,
// the RAM label, sorting turns per column, removal of used and unused files
// with the button and the Delete key, select-all, the page rules of the
// buttons, the wave window, drops and the add dialog. Sound files come from
// sox, MIDI files from csvmidi, at test time. Leaves media-pool.png and
// wave-view.png beside the test program.

#include "engine/config/Config.h"
#include "engine/core/Sample.h"
#include "engine/files/MessageBox.h"
#include "engine/media/MediaPool.h"
#include "engine/media/TAFLFactory.h"
#include "gui/controls/KButton.h"
#include "gui/media/MediaPoolGUI.h"
#include "gui/views/WaveView.h"
#include "gui/views/WaveViewFrame.h"
#include "plugin/app/WindowGeometry.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace kestro::test {
namespace media_pool_window_test {

using namespace gui_support;

// Drives the media pool window through clicks and key presses and compares its tables, buttons,
// messages and wave window with the state of the shared MediaPool. Test files are generated in a
// temporary folder and loaded into the pool, either before the window opens, so that it must pick
// them up at its start, or afterwards, so that it must follow the pool's changes. Messages go to a
// recording box instead of the screen, which lets a test count them and read their text. The pool,
// the factory, the message box and the dialog hook are global, so the fixture sets them up per
// test and undoes them in TearDown.
class RecordingBox : public MessageBox {
public:
    // The first string is dropped; the tests compare only the text and the kind of a message.
    void show(const std::string&, const std::string& text, int kind) override { shown.push_back({text, kind}); }
    std::vector<std::pair<std::string, int>> shown;
};

// Standard error is merged into the output, so a failing tool's own words appear in the test
// report. EXPECT is used because ASSERT would need a function that returns void.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // fread returns 0 at the end of the output. The pclose after it waits for the command to
        // exit, so a file the command writes is complete when run returns.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << command << ": " << output;
    }
    return output;
}

// Texts come in the order of the lines on display, which is what the sorting test relies on, and
// as UTF-8, so they compare directly with the paths given to the pool.
std::vector<std::string> column(wxListCtrl* table, int c) {
    std::vector<std::string> texts;
    for (long i = 0; i < table->GetItemCount(); ++i)
        texts.push_back(std::string(table->GetItemText(i, c).utf8_str()));
    return texts;
}

// The search starts after the line it is given, so -1 begins at the top; -1 is also the answer
// when no selected line is left. Lines come out in ascending order.
std::vector<long> selected(wxListCtrl* table) {
    std::vector<long> lines;
    for (long i = -1; (i = table->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        lines.push_back(i);
    return lines;
}

class MediaPoolWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // If the factory cannot load, ASSERT leaves SetUp and GoogleTest skips the test body but
        // still runs TearDown, which therefore copes with a window that was not opened.
        ASSERT_TRUE(TAFL::Factory::instance().load(""));
        MediaPool::instance().buildFileFilters();
        setMessageBox(&box);
    }
    void TearDown() override {
        // The hook set by the add dialog test refers to local variables of that test's body, which
        // are gone by now, so it is replaced before the window goes down.
        MediaPoolGUI::setFileDialogForTests({});
        // Deleting null is harmless for tests that failed before open. The window goes before the
        // pool it shows is released, and the pump lets events that are still waiting run while the
        // pool exists.
        delete window;
        pump(50);
        // The global pointer must stop pointing to box, which is destroyed with the fixture right
        // after TearDown.
        setMessageBox(nullptr);
        MediaPool::release();
        TAFL::Factory::release();
    }

    // A sine of frames samples at rate, mono, 16 bits.
    std::string wav(const std::string& name, int rate, long frames, int channels = 1, int hertz = 300) {
        const std::string path = folder / name;
        // The suffix s makes sox count the synth length in samples, so the file holds exactly the
        // number of frames asked for; the RAM figures depend on that. The path stands in single
        // quotes for the shell and must not contain one itself.
        run("sox -R -r " + std::to_string(rate) + " -n -b 16 -c " + std::to_string(channels) + " '" + path +
            "' synth " + std::to_string(frames) + "s sine " + std::to_string(hertz) + " fade 0 -0 0.3");
        return path;
    }
    std::string midi(const std::string& name) {
        const std::string csv = folder / (name + ".csv"), path = folder / name;
        // With 480 ticks to a quarter note of 500000 microseconds, the note of 960 ticks lasts one
        // second and the track ends after two. The temporary stream closes at the end of this
        // statement, so csvmidi reads a complete file.
        std::ofstream(csv) << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                              "1, 0, Note_on_c, 0, 60, 90\n1, 960, Note_off_c, 0, 60, 0\n1, 1920, End_track\n"
                              "0, 0, End_of_file\n";
        run("csvmidi '" + csv + "' '" + path + "'");
        return path;
    }
    // A phase-vocoder analysis of two frames of FFT size 8.
    std::string pvoc(const std::string& name) {
        const std::string path = folder / name;
        const std::int32_t fft = 8, frames = 2;
        // The sizes must agree with the data appended below: 14 words make the 56 bytes of the
        // second entry, and (8 + 2) * 2 = 20 floats make the 80 bytes of the third. A change of
        // fft or frames carries through both.
        std::int32_t words[14] = {517730, 56, (fft + 2) * frames * 4, 36, 0, 1, fft, fft / frames, fft * 4 + 8, 7, 0, 0, 1, 0};
        const float rate = 44100.0f, top = 22050.0f;
        // Two entries are floats inside an array of integers. Copying the bytes keeps the float's
        // bit pattern, where an assignment would convert 44100.0 to an integer.
        std::memcpy(&words[4], &rate, 4);
        std::memcpy(&words[11], &top, 4);
        std::string bytes(reinterpret_cast<const char*>(words), sizeof words);
        const std::vector<float> data(std::size_t((fft + 2) * frames), 1.0f);
        bytes.append(reinterpret_cast<const char*>(data.data()), data.size() * 4);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A failed ASSERT ends only this helper; the calling test runs on with the file not loaded.
    void load(const std::string& path) { ASSERT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kLoaded) << path; }

    // The place is fixed after construction as well, so that clicks and the wave window's later
    // position do not depend on geometry the window restored. The pumps and the focus call come
    // last, because key presses need a window that is on display. A test that deletes the window
    // itself must set the pointer to null.
    void open() {
        window = new MediaPoolGUI(nullptr, wxPoint(100, 100), wxSize(900, 420));
        window->Move(100, 100);
        window->Show();
        window->Raise();
        pump(300);
        focus(window);
    }
    // Kinds are numbered like the notebook pages: 0 audio, 1 MIDI, 2 PVOC.
    wxListCtrl* table(int kind) { return window->tableOf(kind); }
    bool enabled(int id) { return window->button(id)->IsEnabled(); }

    // A real click on line i of a table (ctrl held to add to the selection).
    void clickLine(wxListCtrl* list, long i, const std::string& keys = "") {
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(i, rect));
        // Half the line's height keeps the click clear of the neighbouring lines, and 60 pixels in
        // puts it on the line's text area.
        clickAt(list, rect.x + 60, rect.y + rect.height / 2, keys);
    }
    // A real click on a column's header.
    void clickHeader(wxListCtrl* list, int c) {
        int x = 0;
        for (int k = 0; k < c; ++k)
            x += list->GetColumnWidth(k);
        wxRect first;
        // The first line begins right under the header, so its top edge gives the header's height:
        // a top of 24 means a click at y 12. An empty table has no line to ask, and 20 is assumed.
        // Both this and the sum of widths expect a table that is not scrolled.
        const int headerHeight = list->GetItemCount() > 0 && list->GetItemRect(0, first) ? first.y : 20;
        clickAt(list, x + list->GetColumnWidth(c) / 2, headerHeight / 2);
        pump(400); // the next click is no double click
    }
    // A real click on the tab of a notebook page.
    void clickTab(int page) {
        wxNotebook* book = window->pages();
        // The notebook is probed every 4 pixels at three heights until a point belongs to the
        // wanted tab. The click lands 6 pixels further right, inside the tab instead of on its
        // left edge.
        for (int x = 2; x < book->GetClientSize().x; x += 4)
            for (int y : {8, 14, 20})
                if (book->HitTest(wxPoint(x, y)) == page) {
                    clickAt(book, x + 6, y);
                    ASSERT_EQ(book->GetSelection(), page);
                    return;
                }
        FAIL() << "no tab for page " << page;
    }
    void save(wxWindow* frame, const std::string& name) {
        // Time for pending painting, so the picture shows the finished window.
        pump(200);
        const wxImage image = grabWindow(frame);
        ASSERT_TRUE(image.IsOk());
        image.SaveFile(vorbel::test::besideTestProgram(name), wxBITMAP_TYPE_PNG);
    }

    TempFolder folder;
    RecordingBox box;
    LogCapture log;
    // Owned by the fixture: set by open, deleted in TearDown.
    MediaPoolGUI* window = nullptr;
};

TEST_F(MediaPoolWindow, ShowsTheFilesLoadedBeforeItOpenedAndSavesAScreenshot) {
    // The names sort in the opposite order to loading, so the tables checked below prove that
    // lines keep the order of loading.
    const std::string a = wav("b-second.wav", 22050, 3000), b = wav("a-first.wav", 8000, 1000, 2);
    load(a);
    load(b);
    const std::string m = midi("song.mid"), p = pvoc("voice.pv");
    load(m);
    load(p);
    open();
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{a, b}));
    EXPECT_EQ(column(table(0), 1), (std::vector<std::string>{"b-second.wav", "a-first.wav"}));
    EXPECT_EQ(column(table(1), 0), (std::vector<std::string>{m}));
    EXPECT_EQ(column(table(2), 0), (std::vector<std::string>{p}));
    EXPECT_EQ(table(0)->GetColumnCount(), 12);
    EXPECT_EQ(table(1)->GetColumnCount(), 7);
    EXPECT_EQ(table(2)->GetColumnCount(), 5);
    EXPECT_EQ(window->pages()->GetSelection(), 0);
    // No line is selected yet, so both buttons must be off.
    EXPECT_FALSE(enabled(MediaPoolGUI::kRemoveFiles));
    EXPECT_FALSE(enabled(MediaPoolGUI::kViewWaveform));
    EXPECT_EQ(window->GetTitle(), "Media Pool");
    clickLine(table(0), 1);
    save(window, "media-pool.png");
}

TEST_F(MediaPoolWindow, RAMLabelCountsAudioLinesOnly) {
    open();
    // The label of a fresh window reads "0 kb", while a total that has fallen back to zero reads
    // "0 bytes" further down.
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 0 kb");
    // 1,600,000 bytes of samples.
    const std::string big = wav("big.wav", 44100, 1600000 / long(sizeof(Sample)));
    load(big);
    pump(50);
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 1.52588 megabytes");
    load(midi("tune.mid"));
    load(pvoc("p.pv"));
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 1.52588 megabytes");
    // 1536 bytes are 1.5 * 1024. The big file leaves only after this one is in, so its share has
    // to be subtracted from a sum of both.
    const std::string small = wav("small.wav", 8000, 1536 / long(sizeof(Sample)));
    load(small);
    ASSERT_TRUE(MediaPool::instance().unloadFile(big));
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 1.5 kilobytes");
    ASSERT_TRUE(MediaPool::instance().unloadFile(small));
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 0 bytes");
    EXPECT_EQ(table(0)->GetItemCount(), 0);
    EXPECT_EQ(table(1)->GetItemCount(), 1);
}

// A layout's missing file keeps its line, marked missing and without
// memory; once loaded, the same line shows the file and counts its RAM.
TEST_F(MediaPoolWindow, AMissingFileLoadedLaterFillsItsOwnLine) {
    const std::string gone = folder / "gone.wav";
    // The missing file is registered first and the window opened last, so its line must come from
    // the pool's list, ahead of the file that did load.
    ASSERT_TRUE(MediaPool::instance().keepMissing(gone));
    const std::string other = wav("other.wav", 8000, 1536 / long(sizeof(Sample)));
    load(other);
    open();
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{gone, other}));
    EXPECT_EQ(column(table(0), 2)[0], "missing");
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 1.5 kilobytes");

    // A copy has the same format and length, so both lines must end up with equal type and frame
    // count, and the RAM doubles from 1536 to 3072 bytes, 3 kilobytes.
    std::filesystem::copy_file(other, gone);
    load(gone);
    pump(50);
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{gone, other}));
    const std::vector<std::string> types = column(table(0), 2);
    EXPECT_NE(types[0], "missing");
    EXPECT_EQ(types[0], types[1]);
    const std::string frames = std::to_string(1536 / sizeof(Sample));
    EXPECT_EQ(column(table(0), 6), (std::vector<std::string>{frames, frames}));
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 3 kilobytes");
    ASSERT_TRUE(MediaPool::instance().unloadFile(gone));
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{other}));
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 1.5 kilobytes");
}

TEST_F(MediaPoolWindow, FilesDifferingOnlyInCaseKeepTheirOwnLines) {
    // Different lengths reveal which file's memory was given back. The temporary folder has to
    // distinguish upper and lower case, or the second file would overwrite the first.
    const std::string upper = wav("Loop.wav", 8000, 4000), lower = wav("loop.wav", 8000, 1000);
    open();
    load(upper);
    load(lower);
    ASSERT_TRUE(MediaPool::instance().unloadFile(lower));
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{upper}));
    // Only the remaining file's 4000 frames count.
    std::ostringstream kilobytes;
    // The stream's default of six significant digits has to match the label's format; with samples
    // of 4 bytes the text would be 15.625.
    kilobytes << 4000.0 * sizeof(Sample) / 1024;
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: " + kilobytes.str() + " kilobytes");
    ASSERT_TRUE(MediaPool::instance().unloadFile(upper));
    EXPECT_EQ(table(0)->GetItemCount(), 0);
    EXPECT_EQ(window->ramUsageLabel(), "Audio Files RAM Usage: 0 bytes");
}

TEST_F(MediaPoolWindow, EachColumnSortsInItsOwnTurns) {
    load(wav("a.wav", 22050, 500));
    load(wav("B.wav", 8000, 2000));
    load(wav("c.wav", 11025, 1000));
    open();
    wxListCtrl* audio = table(0);
    struct Case {
        int column;
        std::vector<std::string> names;
    };
    // The cases run in this order on one window, and each relies on the turns before it. Filename
    // is clicked third and fifth, with Frames between; its second click still sorts descending, so
    // a column's direction is remembered while other columns are used.
    const Case clicks[] = {
        {3, {"B.wav", "c.wav", "a.wav"}},  // Sample Rate ascending
        {3, {"a.wav", "c.wav", "B.wav"}},  // then descending
        {1, {"B.wav", "a.wav", "c.wav"}},  // Filename byte-wise: B before a
        {6, {"a.wav", "c.wav", "B.wav"}},  // Frames: its own first turn, ascending
        {1, {"c.wav", "a.wav", "B.wav"}},  // Filename's second turn
    };
    for (const Case& c : clicks) {
        clickHeader(audio, c.column);
        EXPECT_EQ(column(audio, 1), c.names) << "column " << c.column;
    }
    // A line added later goes to the end.
    load(wav("0.wav", 48000, 10));
    EXPECT_EQ(column(audio, 1).back(), "0.wav");
}

TEST_F(MediaPoolWindow, RemovingKeepsUsedFilesAndTellsWhy) {
    const std::string used = wav("used.wav", 8000, 800), free = wav("free.wav", 8000, 800);
    load(used);
    load(free);
    // A reference marks the file as in use, which is what makes the window refuse to remove it.
    MediaPool::instance().addRef(used);
    open();
    clickLine(table(0), 0);
    clickLine(table(0), 1, "ctrl");
    EXPECT_EQ(selected(table(0)), (std::vector<long>{0, 1}));
    EXPECT_TRUE(enabled(MediaPoolGUI::kRemoveFiles));
    EXPECT_TRUE(enabled(MediaPoolGUI::kViewWaveform));
    clickCentre(window->button(MediaPoolGUI::kRemoveFiles));
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{used}));
    // The refused file stays in the table but loses its selection.
    EXPECT_TRUE(selected(table(0)).empty());
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].first, used + " is used by a vorbel.");
    EXPECT_EQ(box.shown[0].second, kMessageInformation);
    // The pool's own list is checked too, so a line that merely vanished from the table would not
    // pass.
    EXPECT_EQ(MediaPool::instance().audioFileNames, (std::vector<std::string>{used}));
    // Gives back the reference taken above before TearDown releases the pool.
    MediaPool::instance().removeRef(used);
}

TEST_F(MediaPoolWindow, DeleteKeyAndSelectAllWorkOnTheShownPage) {
    load(midi("one.mid"));
    load(midi("two.mid"));
    load(pvoc("x.pv"));
    load(pvoc("y.pv"));
    load(wav("w.wav", 8000, 100));
    open();
    // Alt+A on the PVOC page.
    clickTab(2);
    focus(window);
    table(2)->SetFocus();
    keys("alt+a");
    EXPECT_EQ(selected(table(2)), (std::vector<long>{0, 1}));
    EXPECT_TRUE(enabled(MediaPoolGUI::kRemoveFiles));
    // Waveforms exist for audio files only, so a selection on this page leaves the view button
    // off.
    EXPECT_FALSE(enabled(MediaPoolGUI::kViewWaveform));
    // Delete in the MIDI table with both lines selected.
    clickTab(1);
    // The two PVOC lines are still selected, but the buttons go by the page on show, and nothing
    // is selected here.
    EXPECT_FALSE(enabled(MediaPoolGUI::kRemoveFiles));
    clickLine(table(1), 0);
    clickLine(table(1), 1, "ctrl");
    // The clicks before it gave the MIDI table the focus, so the key goes there.
    keys("Delete");
    EXPECT_EQ(table(1)->GetItemCount(), 0);
    EXPECT_TRUE(MediaPool::instance().midiFileNames.empty());
    EXPECT_FALSE(enabled(MediaPoolGUI::kRemoveFiles));
    // Audio page with a selected line enables both; the empty MIDI page neither.
    clickTab(0);
    clickLine(table(0), 0);
    clickTab(1);
    EXPECT_FALSE(enabled(MediaPoolGUI::kRemoveFiles));
    EXPECT_FALSE(enabled(MediaPoolGUI::kViewWaveform));
    clickTab(0);
    // No new click is needed: the audio table kept its selection while another page was shown.
    EXPECT_TRUE(enabled(MediaPoolGUI::kRemoveFiles));
    EXPECT_TRUE(enabled(MediaPoolGUI::kViewWaveform));
    // The PVOC lines were selected when Delete was pressed on the MIDI page, and must have
    // survived it.
    EXPECT_EQ(table(2)->GetItemCount(), 2);
}

TEST_F(MediaPoolWindow, WaveWindowFollowsTheAudioSelection) {
    // Half a second at 6 hertz gives three periods, few enough to make out in the screenshot. The
    // second file differs in channels and length.
    const std::string first = wav("first.wav", 8000, 4000, 2, 6), second = wav("second.wav", 8000, 2000);
    load(first);
    load(second);
    open();
    clickLine(table(0), 0);
    clickCentre(window->button(MediaPoolGUI::kViewWaveform));
    WaveViewFrame* wave = window->waveView();
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->IsShown());
    EXPECT_EQ(wave->GetTitle(), "first.wav");
    EXPECT_EQ(wave->view()->waveLayer().channelCount(), 2u);
    EXPECT_TRUE(wave->view()->waveLayer().dataReady());
    save(wave, "wave-view.png");
    // The pool window reaches from x 100 to 1000, so 1050 clears it; otherwise the next clicks
    // could land on the wave window.
    wave->Move(1050, 100); // off the pool window's buttons
    pump(100);
    clickLine(table(0), 1);
    EXPECT_EQ(wave->GetTitle(), "second.wav");
    EXPECT_EQ(window->waveViewFile(), second);
    clickCentre(window->button(MediaPoolGUI::kViewWaveform));
    EXPECT_EQ(window->waveView(), wave); // only raised
    // Removing the shown file leaves the window open, empty, untitled.
    clickCentre(window->button(MediaPoolGUI::kRemoveFiles));
    EXPECT_EQ(window->waveView(), wave);
    EXPECT_FALSE(wave->view()->waveLayer().dataReady());
    EXPECT_EQ(wave->GetTitle(), "");
    EXPECT_EQ(window->waveViewFile(), "");
    // Closing it tells the pool window.
    wave->Close();
    // Closing finishes in the event loop. From here on wave may point to a destroyed frame, so
    // only the pool window is asked.
    pump(100);
    EXPECT_EQ(window->waveView(), nullptr);
}

TEST_F(MediaPoolWindow, DropsAndTheAddDialogLoadAndReport) {
    const std::string audio = wav("drop.wav", 8000, 100), text = folder / "notes.txt";
    std::ofstream(text) << "not a sound\n";
    open();
    // The target is made on its own, without the window, so the table can only fill through the
    // pool's notices.
    MediaPoolDropTarget target;
    wxArrayString dropped;
    // One good file, one unsupported, one that does not exist and the first again. Only the
    // unsupported one is reported; the missing file and the repeat pass without a message or a
    // second line.
    for (const std::string& path : {audio, text, std::string(folder / "gone.wav"), audio})
        dropped.Add(wxString::FromUTF8(path));
    EXPECT_TRUE(target.OnDropFiles(0, 0, dropped));
    EXPECT_EQ(column(table(0), 0), (std::vector<std::string>{audio}));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].first, "Unsupported file format " + text);

    box.shown.clear();
    const std::string tune = midi("tune.mid"), missing = folder / "missing.wav";
    std::string startFolder;
    // Stands in for the real dialog, noting the folder it would start in and answering with a
    // missing file ahead of a good one, so the good one must load despite the failure before it.
    // Unlike a drop, the dialog's missing file is reported.
    MediaPoolGUI::setFileDialogForTests([&](wxWindow*, const std::string& message, const std::string& start,
                                            std::string& chosen, std::vector<std::string>& paths) {
        EXPECT_EQ(message, "Choose media file(s)");
        startFolder = start;
        chosen = folder.path();
        paths = {missing, tune};
        return true;
    });
    // A stored folder that does not exist must not reach the dialog, which gets an empty start
    // folder instead. After the choice the setting holds the chosen folder.
    writeConfigString("Application.mediaDir", "/no/such/folder");
    clickCentre(window->button(MediaPoolGUI::kAddFiles));
    EXPECT_EQ(startFolder, "");
    EXPECT_EQ(column(table(1), 0), (std::vector<std::string>{tune}));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].first, "File not found : " + missing);
    EXPECT_EQ(box.shown[0].second, kMessageError);
    std::string stored;
    EXPECT_TRUE(readConfigString("Application.mediaDir", stored));
    EXPECT_EQ(stored, folder.path());
}

TEST_F(MediaPoolWindow, CloseBoxHidesAndGeometryIsKept) {
    // Pretends a display of 1600 by 1000 pixels, so the check of the window's place does not
    // depend on the machine running the test.
    setDisplayQuery([](int x, int y) { return x >= 0 && y >= 0 && x < 1600 && y < 1000; });
    open();
    window->SetSize(300, 200, 700, 380);
    pump(100);
    window->Close();
    pump(50);
    EXPECT_FALSE(window->IsShown());
    const wxSize placed = window->GetSize();
    delete window;
    // Without this TearDown would delete the window a second time if open were not reached.
    window = nullptr;
    pump(50);
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(readConfigInt("MediaPool.w", w));
    EXPECT_TRUE(readConfigInt("MediaPool.h", h));
    EXPECT_EQ(wxSize(w, h), placed);
    open();
    // open asks for 900 by 420, so equality here means that the stored size won over the one
    // passed in.
    EXPECT_EQ(window->GetSize(), placed);
    setDisplayQuery({});
}

} // namespace media_pool_window_test
} // namespace kestro::test
