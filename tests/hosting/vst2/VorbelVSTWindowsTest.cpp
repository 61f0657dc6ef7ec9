/*
 * Drives the window side of VorbelVST with no real toolkit. A fake factory, installed globally for
 * a scope, hands the module fake windows that store what the module asks of them. What the plug-in
 * itself sees is read from a record inside the loaded fixture library, so each check compares both
 * ends: the window's fields and the record's counts. That record outlives a single module, so the
 * editor tests clear its counts before opening anything.
 */
#include "hosting/vst2/VorbelVST.h"

#include "engine/parameters/Parameter.h"
#include "hosting/vst2/VSTGUIBase.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/vst2/VST2Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestro::vorbelvstwindows_test {

using test::fixtureRecord;
using test::vst2Fixture;

// A window as the GUI side would make it, recording what the module asks.
struct FakeWindow : VSTGUIBase, GuiIdleListener {
    bool editor = false;
    int width = 0, height = 0;
    int fitWidth = 0, fitHeight = 0;
    bool visible = false;
    // Points at the factory's flag rather than a member of its own, because the result has to be
    // readable after the window has deleted itself.
    bool* destroyed = nullptr;
    std::vector<std::string> programs;
    int selected = -1;
    bool programsEnabled = false;
    std::vector<std::int32_t> queued;
    std::string title;

    void enablePrograms(bool on) override { programsEnabled = on; }
    void addProgramName(const std::string& name) override { programs.push_back(name); }
    void clearPrograms() override { programs.clear(); }
    void selectProgram(std::int32_t index) override { selected = index; }
    void setCurrentProgramName(const std::string&) override {}
    void queueParameterUpdate(std::int32_t id) override { queued.push_back(id); }
    VorbelGUI* gui() override { return nullptr; }
    // The window is its own listener, which is why tests can pass a FakeWindow straight to
    // listens().
    GuiIdleListener* idleListener() override { return this; }
    void setTitle(const std::string& text) override { title = text; }
    void show(bool on) override { visible = on; }
    bool isShown() override { return visible; }
    // A made-up address used as a marker: the editor test compares it with the parent the plug-in
    // was given. A generic window has no view to offer.
    void* nativeView() override { return editor ? reinterpret_cast<void*>(0x1234) : nullptr; }
    void fitToView(int w, int h) override {
        fitWidth = w;
        fitHeight = h;
    }
    // Raises the flag only on this path. A plain delete in a test leaves it false, so the flag
    // tells whether the module took the window down itself.
    void destroy() override {
        if (destroyed)
            *destroyed = true;
        delete this;
    }
    void OnIdle(double) override {}
};

struct FakeFactory : VSTWindowFactory {
    FakeWindow* last = nullptr;
    bool destroyed = false;
    bool answer = true;
    std::vector<std::string> paths;
    FileChoice asked;

    VSTGUIBase* createEditor(VorbelVST&, wxWindow*, int width, int height) override {
        return make(true, width, height);
    }
    VSTGUIBase* createGeneric(VorbelVST&, wxWindow*) override { return make(false, 0, 0); }
    // The prepared paths are copied out even when the answer is false, and the request is kept in
    // asked for later checks.
    bool chooseFiles(const FileChoice& choice, std::vector<std::string>& out) override {
        asked = choice;
        out = paths;
        return answer;
    }
    // Both kinds of window come through here and share one flag. Resetting it makes the flag speak
    // for the newest window only.
    FakeWindow* make(bool editor, int width, int height) {
        last = new FakeWindow;
        last->editor = editor;
        last->width = width;
        last->height = height;
        last->destroyed = &destroyed;
        destroyed = false;
        return last;
    }
};

// Ties the global factory pointer to a scope, so a failed ASSERT that returns early still
// uninstalls it. Declare it after the factory it points to, so that it is destroyed first.
struct Installed {
    explicit Installed(FakeFactory& f) { VSTWindowFactory::install(&f); }
    ~Installed() { VSTWindowFactory::install(nullptr); }
};

std::unique_ptr<VorbelVST> makeModule(const std::string& fixture) {
    return std::make_unique<VorbelVST>("1447458865", "Fixture", "Vorbel Tests", vst2Fixture(fixture));
}

bool openUIValue(VorbelVST& m) {
    // Starts as true so that a getValue that writes nothing cannot pass for a closed window.
    bool on = true;
    m.getParameter(ParamOpenUI)->getValue(on);
    return on;
}

// The library stays loaded between tests: its counts go on.
void clearEditorCounts(test::FixtureRecord& r) {
    r.editOpenCalls = r.editCloseCalls = r.editIdleCalls = 0;
    r.editParent = nullptr;
}

// Looks for the address in the context's idle list and never calls the listener.
bool listens(test::FakeVorbelContext& context, GuiIdleListener* l) {
    return std::find(context.guiIdle.begin(), context.guiIdle.end(), l) != context.guiIdle.end();
}

TEST(VorbelVSTWindowsTest, TheEditorOpensInTheWindowsViewIdlesWhileShownAndClosesOnce) {
    FakeFactory factory;
    Installed installed(factory);
    auto m = makeModule("good/editor.so");
    test::ModuleHarness harness(*m);
    // 1 is the state of a plug-in with its own editor; the plain fixture gives 0.
    ASSERT_EQ(m->getGuiState(), 1);
    auto* record = reinterpret_cast<test::FixtureRecord*>(fixtureRecord(vst2Fixture("good/editor.so")));
    ASSERT_NE(record, nullptr);
    clearEditorCounts(*record);
    m->openUI(nullptr);
    FakeWindow* w = factory.last;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->editor);
    EXPECT_EQ(w->width, 200);
    EXPECT_EQ(w->height, 100);
    EXPECT_EQ(record->editOpenCalls, 1);
    EXPECT_EQ(record->editParent, reinterpret_cast<void*>(0x1234));
    // The same 200 by 100 arrives twice, first when the window is created and again through
    // fitToView.
    EXPECT_EQ(w->fitWidth, 200);
    EXPECT_EQ(w->fitHeight, 100);
    EXPECT_TRUE(w->visible && m->isEditorOpen());
    EXPECT_TRUE(listens(harness.context(), w));
    EXPECT_EQ(w->programs, (std::vector<std::string>{"Prog A", "Prog B", "Prog C"}));
    EXPECT_TRUE(w->programsEnabled);
    EXPECT_EQ(m->getGUI(), nullptr);  // the fake has no geometry part

    m->OnIdle(16.0);
    EXPECT_EQ(record->editIdleCalls, 1);
    m->showUI(false);
    // Same call as before, but the window is hidden, so the count must stay at 1. After the window
    // is shown again, the third OnIdle brings it to 2, not 3.
    m->OnIdle(16.0);
    EXPECT_EQ(record->editIdleCalls, 1) << "no idle while hidden";
    m->openUI(nullptr);  // shows the same window again
    EXPECT_EQ(factory.last, w);
    EXPECT_EQ(record->editOpenCalls, 1);
    m->OnIdle(16.0);
    EXPECT_EQ(record->editIdleCalls, 2);

    // The plug-in asks for another size; automation reaches the window.
    VorbelVST::audioMaster(m->getEffect(), vst2::audioMasterSizeWindow, 320, 240, nullptr, 0.0f);
    EXPECT_EQ(w->fitWidth, 320);
    EXPECT_EQ(w->fitHeight, 240);
    VorbelVST::audioMaster(m->getEffect(), vst2::audioMasterAutomate, 1, 0, nullptr, 0.5f);
    // Searches for parameter 1 instead of comparing the whole queue, so other updates queued along
    // the way do no harm.
    EXPECT_NE(std::find(w->queued.begin(), w->queued.end(), 1), w->queued.end());
    m->applyName("Renamed");
    EXPECT_EQ(w->title, "Renamed");

    m->closeUI();
    EXPECT_TRUE(factory.destroyed);
    EXPECT_EQ(record->editCloseCalls, 1);
    EXPECT_FALSE(m->isEditorOpen());
    EXPECT_FALSE(listens(harness.context(), w));
    EXPECT_FALSE(openUIValue(*m));
    // A second close must find nothing left to do: the plug-in's close count stays at 1.
    m->closeUI();
    EXPECT_EQ(record->editCloseCalls, 1);
}

TEST(VorbelVSTWindowsTest, ClosedByTheUserOrDestroyedWithTheModule) {
    FakeFactory factory;
    Installed installed(factory);
    // Declared outside the block because the close count is read after the module is gone. The
    // pointer is fetched again inside, once the module exists.
    auto* record = reinterpret_cast<test::FixtureRecord*>(fixtureRecord(vst2Fixture("good/editor.so")));
    {
        auto m = makeModule("good/editor.so");
        test::ModuleHarness harness(*m);
        record = reinterpret_cast<test::FixtureRecord*>(fixtureRecord(vst2Fixture("good/editor.so")));
        ASSERT_NE(record, nullptr);
        clearEditorCounts(*record);
        m->openUI(nullptr);
        FakeWindow* w = factory.last;
        // The window's own close: the module forgets it and closes the editor.
        m->editorClosed();
        EXPECT_EQ(record->editCloseCalls, 1);
        EXPECT_EQ(m->getEditorWindow(), nullptr);
        EXPECT_FALSE(openUIValue(*m));
        EXPECT_FALSE(factory.destroyed);  // the window deletes itself
        // editorClosed() did not call destroy(), so the test deletes the window, playing the part
        // of a window that removes itself.
        delete w;
        m->OnIdle(16.0);
        EXPECT_EQ(record->editIdleCalls, 0);
        // Opened again: a new window and a new effEditOpen.
        m->openUI(nullptr);
        // The counts were not cleared in between, so 2 is the first opening plus this one.
        EXPECT_EQ(record->editOpenCalls, 2);
        EXPECT_FALSE(factory.destroyed);
    }
    // The module went with its window open: closed before the plug-in.
    EXPECT_TRUE(factory.destroyed);
    // One close came from editorClosed(), the other from destroying the module with its second
    // window open. The factory outlives the block because that teardown writes to its flag.
    EXPECT_EQ(record->editCloseCalls, 2);
}

TEST(VorbelVSTWindowsTest, APluginWithoutEditorGetsTheGenericWindowAndNoneWithoutAWindowSystem) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m);
    ASSERT_EQ(m->getGuiState(), 0);
    m->openUI(nullptr);  // nothing installed: no window, no crash
    EXPECT_EQ(m->getGenericWindow(), nullptr);

    // Declared after the module and so destroyed before it. The window must therefore be gone and
    // forgotten by the end of the test.
    FakeFactory factory;
    Installed installed(factory);
    m->openUI(nullptr);
    FakeWindow* w = factory.last;
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->editor);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->programs.size(), 3u);
    m->setParameter(m->getParameter(0), 0.25);
    // Setting the value is followed by an explicit update, and that must put id 0 in the window's
    // queue.
    m->fireParameterUpdate(m->getParameter(0), true);
    EXPECT_NE(std::find(w->queued.begin(), w->queued.end(), 0), w->queued.end());
    m->windowDestroyed(w);  // taken down by the toolkit
    EXPECT_EQ(m->getGenericWindow(), nullptr);
    EXPECT_FALSE(listens(harness.context(), w));
    delete w;
    // The module has already dropped its pointer, so closing must not reach the deleted window;
    // the flag staying false shows destroy() was not called.
    m->closeUI();
    EXPECT_FALSE(factory.destroyed);
}

// The plug-in's file selector through the host's dialog.
TEST(VorbelVSTWindowsTest, FileSelectorAsksTheDialogAndFillsTheRecord) {
    using namespace vst2;
    FakeFactory factory;
    Installed installed(factory);
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m);
    AEffect* e = m->getEffect();
    // Name and extension of each type become one wildcard entry: "Bank" and "fxb" give "Bank
    // (*.fxb)|*.fxb", and entries are joined with a bar.
    VstFileType types[2] = {};
    std::strcpy(types[0].name, "Bank");
    std::strcpy(types[0].dosType, "fxb");
    std::strcpy(types[1].name, "Patch");
    std::strcpy(types[1].dosType, "fxp");

    struct Case {
        const char* name;
        std::int32_t command;
        bool answer;
        std::vector<std::string> paths;
        std::int32_t ownBuffer;  // 0: the host allocates
        std::intptr_t result;
    };
    // In the long path case, 22 characters and a terminator need 23 bytes but the plug-in offers
    // 8, so the result is 0. "/tmp/b.fxp" needs 11 of its 64 and succeeds.
    const Case cases[] = {
        {"open, host allocates", kVstFileLoad, true, {"/tmp/a.fxb"}, 0, 1},
        {"save into the plug-in's buffer", kVstFileSave, true, {"/tmp/b.fxp"}, 64, 1},
        {"a path longer than the plug-in's buffer", kVstFileLoad, true, {"/tmp/much/too/long.fxb"}, 8, 0},
        {"cancel", kVstFileLoad, false, {}, 0, 0},
        {"several files", kVstMultipleFilesLoad, true, {"/x/1.fxp", "/x/2.fxp"}, 0, 1},
        {"a folder", kVstDirectorySelect, true, {"/x"}, 0, 1},
        {"an unknown command", 7, true, {"/x"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        factory.answer = c.answer;
        factory.paths = c.paths;
        // Cleared for each case, so a request left from the previous one cannot satisfy the
        // checks.
        factory.asked = {};
        char buffer[64] = {};
        VstFileSelect select{};
        select.command = c.command;
        select.nbFileTypes = 2;
        select.fileTypes = types;
        std::strcpy(select.title, "Pick");
        // With no buffer of its own, the record keeps a null returnPath from its initialisation.
        // The real array is always 64 bytes even when 8 are declared, so a wrongly written long
        // path would land in it and show up in buffer[0].
        if (c.ownBuffer) {
            select.returnPath = buffer;
            select.sizeReturnPath = c.ownBuffer;
        }
        EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterOpenFileSelector, 0, 0, &select, 0.0f), c.result);
        // Relies on the order of the command constants: load, save and multiple load come before
        // the folder command, and 7 lies beyond them all. A cancelled dialog is checked too, since
        // it was still asked.
        if (c.command <= kVstDirectorySelect) {
            EXPECT_EQ(factory.asked.kind, c.command);
            EXPECT_EQ(factory.asked.title, "Pick");
        }
        if (c.command <= kVstMultipleFilesLoad)
            EXPECT_EQ(factory.asked.wildcard, "Bank (*.fxb)|*.fxb|Patch (*.fxp)|*.fxp");
        if (c.result == 1 && c.command == kVstMultipleFilesLoad) {
            // An ASSERT, because the next line indexes the second path and must not run with
            // fewer.
            ASSERT_EQ(select.nbReturnPath, 2);
            EXPECT_STREQ(select.returnMultiplePaths[1], "/x/2.fxp");
        } else if (c.result == 1) {
            EXPECT_STREQ(select.returnPath, c.paths[0].c_str());
            EXPECT_EQ(select.nbReturnPath, 1);
        } else if (c.ownBuffer) {
            EXPECT_EQ(buffer[0], '\0') << "nothing written";
        }
        // Closing is expected to return 1 for each case, including those whose opening returned 0.
        // Where the host had to allocate, both path pointers must be null afterwards.
        EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterCloseFileSelector, 0, 0, &select, 0.0f), 1);
        if (!c.ownBuffer) {
            EXPECT_EQ(select.returnPath, nullptr);
            EXPECT_EQ(select.returnMultiplePaths, nullptr);
        }
    }
}

} // namespace kestro::vorbelvstwindows_test
