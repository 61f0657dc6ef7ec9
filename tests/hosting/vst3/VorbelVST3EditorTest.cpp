/*
 * Tests the life of a plug-in's editor view and the run loop's bookkeeping without a real window.
 * FakeFactory is installed as the window factory, so openEditor gets a FakeWindow that counts
 * requests, while the fixture plug-in notes its own side in a record inside its library. Comparing
 * the two shows that window and view are created, sized and taken down together. The second test
 * only registers and drops handlers; the loop itself is not run.
 */
#include "hosting/vst3/VorbelVST3.h"

#include "hosting/vst3/VST3EditorWindow.h"
#include "platform/runloop/VST3RunLoop.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/vst3/VST3Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kestro::vorbelvst3editor_test {

using test::kFixtureClass;
using test::vst3Fixture;
using test::vst3Record;

// A window that only records what the module asks of it.
struct FakeWindow : VST3EditorWindow {
    int width = 0, height = 0, shows = 0, destroyed = 0;
    // A made-up number that is only compared, never dereferenced. It must match attachedParent in
    // the test.
    void* nativeView() override { return reinterpret_cast<void*>(std::uintptr_t{0x4200007}); }
    void setEditorSize(int w, int h) override {
        width = w;
        height = h;
    }
    void queueParameterUpdate(std::int32_t) override {}
    void rebuildPresetMenu() override {}
    VorbelGUI* gui() override { return nullptr; }
    GuiIdleListener* idleListener() override { return nullptr; }
    void setTitle(const std::string&) override {}
    // Only requests to show are counted, so isShown stays true after show(false).
    void show(bool visible) override { shows += visible ? 1 : 0; }
    bool isShown() override { return shows > 0; }
    // The window is a member of FakeFactory, so destroy only counts and deletes nothing.
    void destroy() override { ++destroyed; }
};

struct FakeFactory : VST3WindowFactory {
    FakeWindow window;
    int created = 0, askedWidth = 0, askedHeight = 0;
    // The same window is handed out at each open, so its counters run on over several opens.
    VST3EditorWindow* createEditor(VorbelVST3&, wxWindow*, int w, int h) override {
        ++created;
        askedWidth = w;
        askedHeight = h;
        return &window;
    }
};

TEST(VorbelVST3EditorTest, TheViewIsAttachedSizedAndTakenDown) {
    FakeFactory factory;
    VST3WindowFactory::install(&factory);
    auto m = std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", "Vorbel Tests",
                                          vst3Fixture("good/Instrument.vst3"));
    {
        // The harness is built on *m, and this inner scope makes it go before m.reset().
        test::ModuleHarness harness(*m, 64, 48000);
        // vst3Record finds only a library that is already loaded, so it comes after the harness
        // has set the module up.
        VST3FixtureRecord* record = vst3Record(vst3Fixture("good/Instrument.vst3"));
        ASSERT_NE(record, nullptr);
        // Clears what loading has counted, so that the exact numbers below belong to the editor
        // alone.
        std::memset(record, 0, sizeof *record);
        ASSERT_TRUE(m->openEditor(nullptr));
        EXPECT_EQ(factory.created, 1);
        // The window is first asked for at 300 by 120. The view's own resize request then takes it
        // to 400 by 150, and the view hears of that through one onSize.
        EXPECT_EQ(factory.askedWidth, 300);
        EXPECT_EQ(factory.askedHeight, 120);
        // attached got the window's native id; the frame gave the run loop
        // and its resize request sized the window and the view.
        EXPECT_EQ(record->attachedCalls, 1);
        EXPECT_EQ(record->attachedParent, reinterpret_cast<void*>(std::uintptr_t{0x4200007}));
        EXPECT_EQ(record->frameGaveRunLoop, 1);
        EXPECT_EQ(record->frameResizeResult, vst3::kResultOk);
        EXPECT_EQ(factory.window.width, 400);
        EXPECT_EQ(factory.window.height, 150);
        EXPECT_EQ(record->onSizeCalls, 1);
        EXPECT_EQ(record->lastOnSizeWidth, 400);
        EXPECT_EQ(factory.window.shows, 1);
        // A second open only shows the window again.
        EXPECT_TRUE(m->openEditor(nullptr));
        EXPECT_EQ(factory.created, 1);
        EXPECT_EQ(record->viewsCreated, 1);
        // A resize for another view is ignored.
        vst3::ViewRect r{0, 0, 10, 10};
        // The answer is kResultOk even though nothing is done; the width that stays 400 instead of
        // 10 is what shows it.
        EXPECT_EQ(m->resizeView(nullptr, &r), vst3::kResultOk);
        EXPECT_EQ(factory.window.width, 400);

        // Closing from the module's side ends the view and destroys the window, and both pointers
        // become null so that a later open starts afresh.
        m->closeUI();
        EXPECT_EQ(record->removedCalls, 1);
        EXPECT_EQ(record->viewsReleased, 1);
        EXPECT_EQ(factory.window.destroyed, 1);
        EXPECT_EQ(m->plugView(), nullptr);
        EXPECT_EQ(m->editorWindow(), nullptr);
        // Closed by the window itself: the view goes the same way.
        ASSERT_TRUE(m->openEditor(nullptr));
        // The window is already closing, so the module must not destroy it again: the view's
        // counters go to 2, while destroyed stays 1.
        m->editorClosed();
        EXPECT_EQ(record->removedCalls, 2);
        EXPECT_EQ(record->viewsReleased, 2);
        EXPECT_EQ(factory.window.destroyed, 1);
    }
    m.reset();
    // The factory is a local and is taken out only after the module is gone.
    VST3WindowFactory::install(nullptr);
}

TEST(VorbelVST3EditorTest, RunLoopKeepsAndDropsHandlers) {
    // One set of overrides serves both interfaces. The object is on the stack, so addRef and
    // release answer a fixed 1 and never delete it.
    struct Tick : vst3::ITimerHandler, vst3::IEventHandler {
        vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
            *obj = nullptr;
            return vst3::kNoInterface;
        }
        std::uint32_t addRef() override { return 1; }
        std::uint32_t release() override { return 1; }
        void onTimer() override {}
        void onFDIsSet(int) override {}
    } tick;
    VST3RunLoop loop;
    EXPECT_EQ(loop.registerTimer(&tick, 16), vst3::kResultOk);
    // The same handler may hold several timers, here at 16 and 40. Unregistering it drops both at
    // once, so a second try finds none and gives kResultFalse.
    EXPECT_EQ(loop.registerTimer(&tick, 40), vst3::kResultOk);
    EXPECT_EQ(loop.timerCount(), 2u);
    EXPECT_EQ(loop.unregisterTimer(&tick), vst3::kResultOk);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.unregisterTimer(&tick), vst3::kResultFalse);
    // Event handlers are counted apart from timers, though the object is the same.
    EXPECT_EQ(loop.registerEventHandler(&tick, 0), vst3::kResultOk);
    EXPECT_EQ(loop.watchCount(), 1u);
    EXPECT_EQ(loop.registerEventHandler(nullptr, 0), vst3::kInvalidArgument);
    EXPECT_EQ(loop.unregisterEventHandler(&tick), vst3::kResultOk);
    EXPECT_EQ(loop.watchCount(), 0u);
    void* face = nullptr;
    EXPECT_EQ(loop.queryInterface(vst3::IRunLoop_iid.data(), &face), vst3::kResultOk);
    EXPECT_EQ(face, static_cast<vst3::IRunLoop*>(&loop));
}

} // namespace kestro::vorbelvst3editor_test
