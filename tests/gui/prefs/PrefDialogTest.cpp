// The Preferences dialog as a person uses it: fields read from the store
// when it opens, Apply (clicked or Return) writing only what changed and
// flushing once, and what each page tells the running instance.

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"
#include "gui/prefs/DSPPane.h"
#include "gui/prefs/DiskIOPane.h"
#include "gui/prefs/MIDIPane.h"
#include "gui/prefs/PrefDialog.h"
#include "gui/prefs/RewirePane.h"
#include "gui/prefs/UIPane.h"
#include "gui/prefs/VSTPane.h"
#include "gui/prefs/AUPane.h"
#include "engine/factory/Factory.h"
#include "engine/factory/FactoryListener.h"
#include "engine/factory/VorbelFactory.h"
#include "tests/gui/prefs/PrefsFixture.h"

#include <wx/notebook.h>

#include <cstring>

namespace kestro::test::pref_dialog_test {

using namespace gui_support;

// Finds a page by its C++ type rather than its tab position. It returns the first pane in
// dialog.panes that is a Pane, or null if there is none. The tests use the result without a check,
// so the type asked for must be among the dialog's pages.
template <typename Pane>
Pane* page(PrefDialog& dialog) {
    for (PrefPane* pane : dialog.panes)
        if (auto* wanted = dynamic_cast<Pane*>(pane))
            return wanted;
    return nullptr;
}

// Selects an entry by its visible text. A failed ASSERT returns from this function alone: the
// calling test runs on with the old selection, and its later expectations then fail as well.
void choose(ChoicePrefField& field, const wxString& text) {
    ASSERT_NE(field.choice->FindString(text), wxNOT_FOUND) << text;
    field.choice->SetStringSelection(text);
}

class PrefDialogTest : public PrefsFixture {
protected:
    // Runs the dialog; at 400 ms it is changed by edit, then ended by keys
    // (xdotool) or by a click on the button with id.
    int runDialog(PrefDialog& dialog, const std::function<void()>& edit, const std::string& keyNames, int id) {
        // The timers may fire after this run: they act only while it lasts.
        auto running = std::make_shared<bool>(true);
        // Queued before ShowModal, which blocks until the dialog ends, so this runs inside the
        // modal loop. The flag is captured by value and so outlives this call. The other captures
        // are references to the caller's locals and may be touched only while the flag is true.
        after(400, [&, running] {
            if (!*running)
                return;
            if (edit)
                edit();
            // The keys come from outside the program and go to whatever has the focus, so the
            // dialog needs it first, and the event loop needs time to settle.
            focus(&dialog);
            pump(100);
            // Key names win over the id. With no keys and an id that matches no button, nothing is
            // pressed, which suits an edit that has already closed the dialog itself.
            if (!keyNames.empty())
                keys(keyNames);
            else if (wxWindow* button = wxWindow::FindWindowById(id, &dialog))
                clickCentre(button);
        });
        // Keeps a dialog that nobody ended from blocking the test run. The code -1 is neither
        // wxID_OK nor wxID_CANCEL, so the caller's expectation fails instead of hanging. The flag
        // is tested first because the dialog may be gone by the time this fires.
        after(8000, [&dialog, running] {
            if (*running && dialog.IsModal())
                dialog.EndModal(-1);
        });
        const int code = dialog.ShowModal();
        *running = false;
        return code;
    }
    Patchbay* view() { return canvas; }
};

TEST_F(PrefDialogTest, PagesInTabOrderTheFirstShownApplyUntouchedWritesNothing) {
    PrefDialog dialog(window, instance, view());
    ASSERT_EQ(dialog.notebook->GetPageCount(), 7u);
    const char* titles[] = {"User Interface", "VST", "AU", "ReWire", "Disk I/O", "DSP", "MIDI"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(dialog.notebook->GetPageText(i), titles[i]);
    EXPECT_EQ(dialog.notebook->GetSelection(), 0);
    EXPECT_EQ(dialog.GetTitle(), "Preferences");
    EXPECT_GE(dialog.GetPosition().y, 50);

    // With no key names given, the dialog is ended by a click on the OK button; the other tests
    // that apply do it with Return.
    EXPECT_EQ(runDialog(dialog, [&] { keepShot("preferences"); }, "", wxID_OK), wxID_OK);
    // The boxes and lists were filled from defaults, and filling them must not count as a change:
    // no file appears, and neither the change nor the flush is logged.
    EXPECT_FALSE(configFileExists());
    EXPECT_EQ(logLines("Preferences.apply change detected"), 0);
    EXPECT_EQ(logLines("flushConfig called"), 0);
}

TEST_F(PrefDialogTest, AnEmptyStoreShowsTheDefaults) {
    PrefDialog dialog(window, instance, view());
    // The fields are held by unique_ptr in their pane, so both helpers take a reference to the
    // pointer and leave the ownership where it is.
    const auto ticked = [](const std::unique_ptr<CheckBoxPrefField>& field) { return field->checkBox->GetValue(); };
    const auto shown = [](const std::unique_ptr<ChoicePrefField>& field) {
        return field->choice->GetStringSelection().utf8_string();
    };
    auto* dsp = page<DSPPane>(dialog);
    auto* vst = page<VSTPane>(dialog);
    auto* au = page<AUPane>(dialog);
    auto* rewire = page<RewirePane>(dialog);
    auto* disk = page<DiskIOPane>(dialog);
    auto* midi = page<MIDIPane>(dialog);
    auto* ui = page<UIPane>(dialog);
    EXPECT_EQ(shown(dsp->fftSize), "512");
    EXPECT_EQ(shown(dsp->fftOverlap), "2");
    EXPECT_FALSE(ticked(dsp->higherPrecision));
    // Ticked with nothing stored, because the box shows the inverse of DSP.useOldResetDSP: a
    // missing key counts as 0, which is "not the old way".
    EXPECT_TRUE(ticked(dsp->fasterChanges));
    EXPECT_TRUE(ticked(vst->sortCompanyNames));
    EXPECT_TRUE(ticked(vst->sortInternalNames));
    EXPECT_FALSE(ticked(vst->manualResize));
    EXPECT_TRUE(ticked(au->sortCompanyNames));
    EXPECT_TRUE(ticked(rewire->mixerEnabled));
    EXPECT_FALSE(ticked(rewire->stereoChannels));
    EXPECT_EQ(shown(rewire->numMIDIPortsField), "1");
    EXPECT_EQ(shown(rewire->_numChannelsField), "16");
    EXPECT_FALSE(ticked(rewire->alwaysUseAdapter));
    // This is entry 1 of the list, not the first one. Entry 0 is "never", which is shown for a
    // stored number that the list doesn't have.
    EXPECT_EQ(shown(disk->wavex), "adaptive");
    EXPECT_EQ(shown(disk->preferredFormat), "AIFF");
    EXPECT_EQ(shown(midi->virtualPorts), "4");
    // The list holds addresses because unique_ptrs can't be copied into an initializer list.
    for (auto* box : {&midi->reduceJitter, &midi->useDisplayName, &midi->neverSubstitute, &midi->roundToNextBar})
        EXPECT_FALSE(ticked(*box));
    EXPECT_TRUE(ticked(ui->showTips));
    // The headless session stores 0 (no processing) for its instance.
    EXPECT_FALSE(ticked(ui->processAtStartup));
    EXPECT_TRUE(ticked(ui->wheelZoom));
    EXPECT_FALSE(ticked(ui->regionalOptions));
    EXPECT_EQ(shown(ui->skin), "default");
    EXPECT_EQ(shown(ui->cableStyle), "Curves");
}

TEST_F(PrefDialogTest, OneChangeOnTwoPagesWritesBothAndFlushesOnce) {
    PrefDialog dialog(window, instance, view());
    auto* vst = page<VSTPane>(dialog);
    auto* midi = page<MIDIPane>(dialog);
    auto* disk = page<DiskIOPane>(dialog);
    const auto edit = [&] {
        // Index 6 is the MIDI page, counting from 0 in tab order. The VST and Disk I/O fields are
        // changed below while their pages are hidden, and the VST change must still be applied.
        dialog.notebook->SetSelection(6);
        pump(200);
        keepShot("preferences-midi");
        vst->sortInternalNames->checkBox->SetValue(false);
        midi->useDisplayName->checkBox->SetValue(true);
        // There and back again counts as unchanged.
        disk->wavex->choice->SetSelection(2);
        // Entry 1, "adaptive", is what an empty store shows, so the field ends where it began and
        // DiskIO.wavex must stay unwritten.
        disk->wavex->choice->SetSelection(1);
    };
    EXPECT_EQ(runDialog(dialog, edit, "Return", 0), wxID_OK);
    EXPECT_EQ(logLines("Preferences.apply change detected"), 1);
    // One line for two changed pages: the change is noted and the store flushed once per Apply,
    // not once per page or field.
    EXPECT_EQ(logLines("flushConfig called"), 1);
    EXPECT_EQ(storedInt("VST.sortInternalNames"), 0);
    EXPECT_EQ(storedInt("MIDI.useDisplayName"), 1);
    // An untouched field leaves its key absent instead of writing the default it displayed.
    EXPECT_EQ(storedInt("DiskIO.wavex"), std::nullopt);
    EXPECT_EQ(storedInt("VST.sortCompanyNames"), std::nullopt);

    // A second opening shows what the first wrote.
    PrefDialog again(window, instance, view());
    EXPECT_FALSE(page<VSTPane>(again)->sortInternalNames->checkBox->GetValue());
    EXPECT_TRUE(page<MIDIPane>(again)->useDisplayName->checkBox->GetValue());
}

TEST_F(PrefDialogTest, CancelEscapeAndTheCloseBoxWriteNothing) {
    for (const std::string& way : std::vector<std::string>{"cancel", "Escape", "close"}) {
        PrefDialog dialog(window, instance, view());
        auto* midi = page<MIDIPane>(dialog);
        const auto edit = [&] {
            // Gives each way of leaving a pending change to throw away; without it the test would
            // pass even if leaving applied the page.
            midi->roundToNextBar->checkBox->SetValue(true);
            // This ends the modal loop from within the edit step. The dialog lives on the test's
            // stack, so runDialog can still focus it afterwards.
            if (way == "close")
                dialog.Close();
        };
        // "Escape" sends the key, "cancel" sends no key and clicks the button, and "close" passes
        // neither, since its edit has already closed the dialog.
        const int code = runDialog(dialog, edit, way == "Escape" ? "Escape" : "", way == "cancel" ? wxID_CANCEL : 0);
        EXPECT_EQ(code, wxID_CANCEL) << way;
        EXPECT_EQ(storedInt("MIDI.roundMIDIFilesToNextBar"), std::nullopt) << way;
    }
    // Checked after the loop, so it covers the three ways together.
    EXPECT_EQ(logLines("flushConfig called"), 0);
}

TEST_F(PrefDialogTest, StoredNumbersOutsideTheListsSelectTheFirstEntryAndStay) {
    // None of these numbers has an entry of its own: 3 is not an offered port count, 7 and -1 lie
    // outside their lists, and 12 matches no cable style.
    store({{"MIDI.virtualPorts", 3}, {"DiskIO.wavex", 7}, {"DiskIO.preferredFormat", -1}, {"GL.cableSteps", 12}});
    PrefDialog dialog(window, instance, view());
    EXPECT_EQ(page<MIDIPane>(dialog)->virtualPorts->choice->GetStringSelection(), "0");
    EXPECT_EQ(page<DiskIOPane>(dialog)->wavex->choice->GetStringSelection(), "never");
    EXPECT_EQ(page<DiskIOPane>(dialog)->preferredFormat->choice->GetStringSelection(), "AIFF");
    EXPECT_EQ(page<UIPane>(dialog)->cableStyle->choice->GetStringSelection(), "Curves");
    EXPECT_EQ(runDialog(dialog, {}, "Return", 0), wxID_OK);
    // The ports field showed "0" while the store held 3. Apply must therefore judge a change by
    // what the field showed at opening; comparing with the store would see 0 against 3 and
    // overwrite the number.
    EXPECT_EQ(storedInt("MIDI.virtualPorts"), 3);
    EXPECT_EQ(storedInt("DiskIO.wavex"), 7);
    EXPECT_EQ(storedInt("DiskIO.preferredFormat"), -1);
    EXPECT_EQ(storedInt("GL.cableSteps"), 12);
    EXPECT_EQ(logLines("flushConfig called"), 0);
}

TEST_F(PrefDialogTest, FFTSizeReadFromTheOldKeyWrittenToThePluginKeyResettingTheInstanceOnce) {
    // Just the old key is set, so the 1024 shown below can come from nowhere else: the default
    // would be 512.
    store({{"DSP.FFTSize", 1024}});
    const DSPInfo* before = instance->getDSPInfo();
    // Kept as values, so that the comparison after the reset doesn't depend on what the earlier
    // DSPInfo pointer then refers to.
    const auto rate = before->sampleRateInt;
    const auto block = before->blockSize;
    PrefDialog dialog(window, instance, view());
    auto* dsp = page<DSPPane>(dialog);
    EXPECT_EQ(dsp->fftSize->choice->GetStringSelection(), "1024");
    EXPECT_EQ(runDialog(dialog, [&] { choose(*dsp->fftSize, "2048"); }, "Return", 0), wxID_OK);
    EXPECT_EQ(storedInt("Plugin.DSP.FFTSize"), 2048);
    // The old key is read but not rewritten: after the change it still holds 1024, next to 2048
    // under the plug-in key.
    EXPECT_EQ(storedInt("DSP.FFTSize"), 1024);
    EXPECT_EQ(storedInt("Plugin.DSP.FFTOverlap"), std::nullopt);
    EXPECT_EQ(logLines("VorbelInstance::resetStaticDSP() 0x"), 2); // "in" and "out" of one reset
    const DSPInfo* after = instance->getDSPInfo();
    EXPECT_EQ(after->fftSize, 2048u);
    // The reset takes the new size while the overlap, which was not edited, keeps its default of 2
    // and gets no key.
    EXPECT_EQ(after->fftOverlap, 2u);
    EXPECT_EQ(after->sampleRateInt, rate);
    EXPECT_EQ(after->blockSize, block);
}

TEST_F(PrefDialogTest, FasterDSPChangesIsStoredInvertedAndResetsNothing) {
    // A stored 1 means the old reset is in use, so the box opens unticked; ticking it must store
    // 0, not 1.
    store({{"DSP.useOldResetDSP", 1}});
    PrefDialog dialog(window, instance, view());
    auto* dsp = page<DSPPane>(dialog);
    EXPECT_FALSE(dsp->fasterChanges->checkBox->GetValue());
    EXPECT_EQ(runDialog(dialog, [&] { dsp->fasterChanges->checkBox->SetValue(true); }, "Return", 0), wxID_OK);
    EXPECT_EQ(storedInt("DSP.useOldResetDSP"), 0);
    // The search text stops before the address, so it matches both the "in" and the "out" line of
    // a reset.
    EXPECT_EQ(logLines("VorbelInstance::resetStaticDSP()"), 0);
}

TEST_F(PrefDialogTest, ReWirePortsAreLoggedAndWritten) {
    PrefDialog dialog(window, instance, view());
    auto* rewire = page<RewirePane>(dialog);
    EXPECT_EQ(runDialog(dialog, [&] { choose(*rewire->numMIDIPortsField, "4"); }, "Return", 0), wxID_OK);
    // The log gives the chosen number itself, not its position in the list.
    EXPECT_EQ(logLines("Rewire.numMIDIPortsField modified to 4"), 1);
    EXPECT_EQ(storedInt("ReWireDevice.ReWireMIDIPorts"), 4);
    EXPECT_EQ(storedInt("ReWireDevice.ReWireChannels"), std::nullopt);
}

// An instance that records the events posted to it.
class RecordingInstance : public VorbelInstance {
public:
    // Overrides the posting without calling the base, so events are noted here and go no further.
    // The kind is noted for each call but the event only when there is one, so the two lists can
    // differ in length. The event is copied because the test reads it after the call has returned.
    void pushEvent(int kind, const InstanceEvent* event) override {
        kinds.push_back(kind);
        if (event)
            events.push_back(*event);
    }
    std::vector<int> kinds;
    std::vector<InstanceEvent> events;
};

TEST_F(PrefDialogTest, OnlyReduceMIDIJitterPostsOneConfigurationEvent) {
    RecordingInstance recorder;
    struct Case {
        const char* name;
        std::function<void(MIDIPane&)> edit;
        std::size_t events;
    };
    const Case cases[] = {
        {"display names", [](MIDIPane& p) { p.useDisplayName->checkBox->SetValue(true); }, 0},
        {"ports", [](MIDIPane& p) { p.virtualPorts->choice->SetSelection(5); }, 0},
        {"jitter", [](MIDIPane& p) { p.reduceJitter->checkBox->SetValue(true); }, 1},
    };
    for (const Case& c : cases) {
        recorder.kinds.clear();
        recorder.events.clear();
        // The page stands in a plain frame instead of the dialog, so apply() runs without the
        // dialog's flush. The frame owns the notebook and the notebook owns the page, so deleting
        // the frame removes all three.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "midi page");
        auto* notebook = new wxNotebook(frame, wxID_ANY);
        auto* pane = new MIDIPane(notebook, &recorder);
        c.edit(*pane);
        EXPECT_TRUE(pane->apply()) << c.name;
        delete frame;
        // The frame is already deleted here, so a failed ASSERT leaves no window behind for later
        // tests.
        ASSERT_EQ(recorder.kinds.size(), c.events) << c.name;
        if (c.events == 0)
            continue;
        // The kind is passed twice, as the argument and inside the event, and the two must agree.
        EXPECT_EQ(recorder.kinds[0], 16);
        const InstanceEvent& event = recorder.events[0];
        EXPECT_EQ(event.kind, 16);
        // The text holds two zero-terminated strings at fixed places: the key at the start and the
        // new value, as text, 256 bytes further on.
        const char* data = event.payload.text;
        EXPECT_STREQ(data, "MIDI.reduceJitter");
        EXPECT_STREQ(data + 256, "1");
        // The length is given so that the whole uid is compared. Read as a C string, it would end
        // at its first zero byte and any uid beginning with one would pass.
        EXPECT_EQ(std::string(event.uid, sizeof event.uid), std::string(sizeof event.uid, '\0'));
        EXPECT_EQ(storedInt("MIDI.reduceJitter"), std::nullopt) << "written, flushed by the dialog only";
        Preferences::resetForTests();
    }
}

} // namespace kestro::test::pref_dialog_test

namespace kestro::test::pref_dialog_test {

TEST_F(PrefDialogTest, TheMainWindowsCommandOpensItOnTheVisiblePatchbay) {
    // The starting state has to be on, or the canvas reporting false at the end would prove
    // nothing.
    ASSERT_TRUE(canvas->wheelZooms());
    auto running = std::make_shared<bool>(true);
    bool seen = false;
    after(600, [&, running] {
        // The dialog is made inside the command's handler, so the test has no pointer to it and
        // finds it by the name wxWidgets gives dialogs by default. The cast rejects another kind
        // of dialog with that name.
        auto* dialog = dynamic_cast<PrefDialog*>(wxWindow::FindWindowByName("dialog"));
        if (!*running || !dialog)
            return;
        // Tells a dialog that never opened apart from one that opened but didn't apply the change.
        seen = true;
        page<UIPane>(*dialog)->wheelZoom->checkBox->SetValue(false);
        focus(dialog);
        pump(100);
        keys("Return");
    });
    after(8000, [running] {
        if (*running)
            if (auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("dialog")); dialog && dialog->IsModal())
                dialog->EndModal(-1);
    });
    // ProcessEvent handles the command at once and returns after the modal dialog has ended. Both
    // timers must therefore be set before it, and the expectations below see the finished result.
    wxCommandEvent command(wxEVT_MENU, VorbelMainWindow::kPreferences);
    window->GetEventHandler()->ProcessEvent(command);
    *running = false;
    EXPECT_TRUE(seen);
    // The open canvas must follow the new setting straight away, besides its being stored.
    EXPECT_FALSE(canvas->wheelZooms());
    EXPECT_EQ(storedInt("UI.mouseWheelAsZoom"), 0);
    EXPECT_EQ(logLines("flushConfig called"), 1);
}

} // namespace kestro::test::pref_dialog_test

namespace kestro::test::pref_dialog_test {

// A hosted plug-ins' slot with one entry; counts the times it lists again.
class SlotFactory : public VorbelFactory {
public:
    explicit SlotFactory(std::string id) : id_(std::move(id)) {}
    // Offers the same single entry each time, with the id as its type, so that the listener's
    // records can be compared with plain strings.
    void getList(std::vector<VorbelInfo>& list) override { list.emplace_back(id_, id_, "Plug-ins\t" + id_, "", false); }
    Vorbel* create(VorbelContext*, const std::string&) override { return nullptr; }
    void clear() override {}
    // Counts and changes nothing, so an entry that is listed again is reported removed and added
    // under the same id.
    void relist() override { ++relists; }
    int relists = 0;

private:
    std::string id_;
};

// Keeps the type ids of the entries it is told about, in the order heard, apart for removals and
// additions.
class HeardEntries : public FactoryListener {
public:
    void entriesAdded(std::vector<VorbelInfo>& list) override {
        for (const VorbelInfo& i : list)
            added.push_back(i.typeId);
    }
    void entriesRemoved(std::vector<VorbelInfo>& list) override {
        for (const VorbelInfo& i : list)
            removed.push_back(i.typeId);
    }
    void instanceCreated(std::string&) override {}
    std::vector<std::string> added, removed;
};

TEST_F(PrefDialogTest, ASortBoxListsAgainOnlyItsOwnPlugInsEntries) {
    SlotFactory* vst = nullptr;
    SlotFactory* au = nullptr;
    // Drops the factory that already exists, so that Factory::get() below builds one from the
    // providers set here.
    Factory::release();
    // The provider notes the pointer while handing it over, so the test can watch the factory in
    // use. It holds references to this test's locals and so must be cleared before the test ends.
    Factory::setProvider(FactorySlot::VST, {[&] { return vst = new SlotFactory("test.vst"); }, {}, {}});
    Factory::setProvider(FactorySlot::AU, {[&] { return au = new SlotFactory("test.au"); }, {}, {}});
    Factory* factory = Factory::get();
    // Shows that both providers ran during Factory::get(); the loop below uses the two pointers
    // unchecked.
    ASSERT_TRUE(vst && au);
    HeardEntries heard;
    factory->addListener(&heard);
    struct Case {
        const char* name;
        std::function<PrefPane*(wxWindow*)> edit;
        int vstRelists, auRelists;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"VST by company names",
         [](wxWindow* w) {
             auto* p = new VSTPane(w);
             p->sortCompanyNames->checkBox->SetValue(false);
             return p;
         },
         1, 0, {"test.vst"}},
        {"VST by internal names",
         [](wxWindow* w) {
             auto* p = new VSTPane(w);
             p->sortInternalNames->checkBox->SetValue(false);
             return p;
         },
         1, 0, {"test.vst"}},
        {"manual resize only",
         [](wxWindow* w) {
             auto* p = new VSTPane(w);
             // A change that apply() accepts but that has no bearing on the order of entries, so
             // neither slot is listed again.
             p->manualResize->checkBox->SetValue(true);
             return p;
         },
         0, 0, {}},
        {"AU by company names",
         [](wxWindow* w) {
             auto* p = new AUPane(w);
             p->sortCompanyNames->checkBox->SetValue(false);
             return p;
         },
         0, 1, {"test.au"}},
    };
    for (const Case& c : cases) {
        // The two factories and the listener serve all the cases, so their records start from zero
        // each time.
        vst->relists = au->relists = 0;
        heard.added.clear();
        heard.removed.clear();
        Preferences::resetForTests();
        auto* frame = new wxFrame(nullptr, wxID_ANY, "plug-in page");
        auto* notebook = new wxNotebook(frame, wxID_ANY);
        PrefPane* pane = c.edit(notebook);
        EXPECT_TRUE(pane->apply()) << c.name;
        delete frame;
        EXPECT_EQ(vst->relists, c.vstRelists) << c.name;
        EXPECT_EQ(au->relists, c.auRelists) << c.name;
        // For "VST by company names" this gives one VST relist, no AU relist, and "test.vst" heard
        // once as removed and once as added. Entries of the other slot must not appear.
        EXPECT_EQ(heard.removed, c.entries) << c.name;
        EXPECT_EQ(heard.added, c.entries) << c.name;
    }
    // The order matters: the listener is a local and leaves while its factory still exists, then
    // the test's factory and providers go, and the last call builds a factory without them for
    // whatever runs next.
    factory->removeListener(&heard);
    Factory::release();
    Factory::clearProviders();
    Factory::get();
}

} // namespace kestro::test::pref_dialog_test
