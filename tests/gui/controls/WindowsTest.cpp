// Window-side pieces: the full-screen exit observer, stored geometry on the
// 1600 x 1000 display (damaged values count as never placed), the panel
// steps after a control moved, skin colours clamped, overlay textures read
// back from OpenGL, and the view factory before the unit is initialised.

#include "gui/skin/SkinLook.h"
#include "gui/view/VorbelAUCocoaView.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "gui/windows/VorbelGUI.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/glcanvas.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace kestro::test {
namespace windows_test {

using namespace gui_support;

// Handles the event synchronously through the window's own handlers, so a caller can check the
// observer's effect on the very next line without pumping. Passing false reports that the window
// has left full screen.
void sendFullScreen(wxTopLevelWindow* window, bool on) {
    wxFullScreenEvent event(window->GetId(), on);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
}

// hide() takes one of two paths. A normal window is hidden inside the call and nothing stays
// pending; a full-screen one stays visible with one observer pending until the event that reports
// the exit arrives.
TEST(FullScreenExit, HidesAtOnceOrAfterLeavingFullScreen) {
    auto* plain = new TestFrame("plain");
    plain->showNow();
    FullScreenExitObserver::hide(plain);
    EXPECT_FALSE(plain->IsShown());
    EXPECT_EQ(FullScreenExitObserver::pending(), 0);
    plain->Destroy();

    auto* full = new TestFrame("full");
    full->showNow();
    full->ShowFullScreen(true);
    pump(100);
    // The switch to full screen depends on the window manager, hence the pump before this check.
    // Without that state hide() would take the immediate path and the checks below would not
    // apply.
    if (!full->IsFullScreen())
        GTEST_SKIP() << "no full-screen mode on this display";
    FullScreenExitObserver::hide(full);
    EXPECT_TRUE(full->IsShown());
    EXPECT_EQ(FullScreenExitObserver::pending(), 1);
    sendFullScreen(full, false);
    EXPECT_FALSE(full->IsShown());
    EXPECT_EQ(FullScreenExitObserver::pending(), 0);
    // Shown again so that an observer still attached after its first event would give itself away
    // by hiding the window a second time.
    full->Show(true);
    sendFullScreen(full, false); // reaches nobody
    EXPECT_TRUE(full->IsShown());
    full->Destroy();
    pump(50);
}

TEST(FullScreenExit, AWindowDestroyedFirstCancelsItsObserver) {
    auto* full = new TestFrame("gone");
    full->showNow();
    full->ShowFullScreen(true);
    pump(100);
    if (!full->IsFullScreen())
        GTEST_SKIP() << "no full-screen mode on this display";
    FullScreenExitObserver::hide(full);
    ASSERT_EQ(FullScreenExitObserver::pending(), 1);
    // Deleted directly because Destroy() on a top-level window only queues the deletion for idle
    // time, and the pending count is read on the next line.
    delete full;
    EXPECT_EQ(FullScreenExitObserver::pending(), 0);
}

// Answers with fixed numbers and needs no native window. captureGeometry() is expected to return
// exactly these four values.
class Placed : public VorbelGUI {
public:
    int getWidth() override { return 300; }
    int getHeight() override { return 200; }
    int getX() override { return 40; }
    int getY() override { return 60; }
};

// A place counts as stored only if its numbers are finite, fit an int and leave the top-right
// corner on the display. With width 300, x = -100 puts that corner at 200 and is kept, while x =
// -400 puts it at -100 and x = 1700 at 2000, so both fall back to the default. A y of 10 is
// lowered on the screen to 25. The origin itself also counts as never placed.
TEST(Geometry, StoredPlacesOnThe1600By1000Display) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Geometry g;
        int x, y;
        bool useDefault;
    } cases[] = {
        {{-1, -1, 0, 0}, -1, -1, true},
        {{0, 0, 300, 200}, -1, -1, true},
        {{100, 10, 300, 200}, 100, 25, false},
        {{100, 25, 300, 200}, 100, 25, false},
        {{-100, 300, 300, 200}, -100, 300, false}, // top-right corner on screen
        {{-400, 300, 300, 200}, -1, -1, true},
        {{1700, 300, 300, 200}, -1, -1, true},
        {{nan, 300, 300, 200}, -1, -1, true},
        {{100, inf, 300, 200}, -1, -1, true},
        {{100, 300, nan, 200}, -1, -1, true},
        {{3e9f, 300, 300, 200}, -1, -1, true},
        {{-3e9f, 300, 300, 200}, -1, -1, true},
    };
    Placed window;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.g.x << "," << c.g.y << "," << c.g.w);
        // No row expects 7 for either coordinate, so a call that leaves the position unwritten
        // fails, including the default rows, which must write -1, -1.
        int position[2] = {7, 7};
        bool useDefault = false;
        window.clampToDisplay(c.g, position, useDefault);
        EXPECT_EQ(position[0], c.x);
        EXPECT_EQ(position[1], c.y);
        EXPECT_EQ(useDefault, c.useDefault);
    }
    // restoreGeometry() answers false for a y of 19.5, although clampToDisplay() above accepts a y
    // of 10 and moves it to 25. Width and height both zero are refused too, but a zero width with
    // a height of 100 is not.
    EXPECT_FALSE(window.restoreGeometry({100, 19.5f, 300, 200}));
    EXPECT_FALSE(window.restoreGeometry({100, 100, 0, 0}));
    EXPECT_TRUE(window.restoreGeometry({100, 100, 0, 100}));
    EXPECT_FALSE(window.restoreGeometry({nan, 100, 300, 200}));
    EXPECT_FALSE(window.restoreGeometry({100, 100, inf, 200}));
    EXPECT_EQ(window.captureGeometry(), (Geometry{40, 60, 300, 200}));
}

// Keeps the pointers in call order, so a single vector comparison shows both which parameters were
// reported and how often.
class LearnRecorder : public ParameterUpdateCallback {
public:
    void parameterUpdated(Parameter* p) override { seen.push_back(p); }
    std::vector<Parameter*> seen;
};

TEST(Panel, ControlChangedSetsTheValueAndLearnSeesExportedOnly) {
    RecordingSource source{"Osc"};
    Parameter* exported = source.addDouble(1, "Level", 0.0, 0.0, 10.0);
    Parameter* hidden = source.addDouble(2, "Hidden", 0.0, 0.0, 10.0);
    hidden->setExported(false);
    ContainedGUI panel;
    LearnRecorder learn;
    panel.setParameterUpdateCallback(&learn);
    panel.controlChanged(nullptr, exported, nullptr, 0.5);
    panel.controlChanged(nullptr, hidden, nullptr, 0.25);
    double value = 0;
    exported->getValue(value);
    EXPECT_DOUBLE_EQ(value, 5.0);
    hidden->getValue(value);
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_EQ(learn.seen, (std::vector<Parameter*>{exported}));
}

TEST(SkinColours, PartsAreClampedNotWrapped) {
    Skin& skin = Skin::instance();
    // The skin is one shared instance, so its colour is put back before the test ends. The check
    // in between is an EXPECT, which lets the restore run even when it fails.
    const SkinColour saved = skin.barColour;
    // Scaled by 255 the parts are 256, -127.5, 127.5 and 255. Stored in a byte unclamped, 256
    // would wrap to 0; the expected 127 shows that the fraction is cut off, not rounded.
    skin.barColour = {256.0f / 255.0f, -0.5f, 0.5f, 1.0f};
    EXPECT_EQ(SkinLook::toWxColour(Skin::kBarColour), wxColour(255, 0, 127, 255));
    skin.barColour = saved;
    // An index that names no colour gives opaque white.
    EXPECT_EQ(SkinLook::toWxColour(-1), wxColour(255, 255, 255));
    EXPECT_EQ(SkinLook::toWxColour(Skin::kButtonColourUp), wxColour(214, 214, 220));
}

// Rows reversed for OpenGL; the mask colour transparent, the rest opaque.
TEST(SkinTextures, FlippedWithMaskAlpha) {
    TempFolder folder;
    wxImage image(4, 2);
    for (int x = 0; x < 4; ++x) {
        image.SetRGB(x, 0, 200, 10, 10);
        image.SetRGB(x, 1, 10, 10, 200);
    }
    // The mask pixel sits at the right end of the top row, which becomes texture row 1 after the
    // flip.
    image.SetRGB(3, 0, 255, 0, 255);
    image.SetMaskColour(255, 0, 255);
    const std::string path = folder / "overlay.png";
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));

    auto* frame = new TestFrame("gl", wxSize(200, 200));
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().EndList();
    auto* canvas = new wxGLCanvas(frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(100, 100));
    frame->showNow();
    wxGLContext context(canvas);
    ASSERT_TRUE(context.IsOK());
    // OpenGL calls need a current context, and the canvas must be on screen before one can be made
    // current, so the frame is shown first.
    ASSERT_TRUE(canvas->SetCurrent(context));

    unsigned name = 0;
    SkinLook::loadSkinTexture(path, name);
    ASSERT_NE(name, 0u);
    // The size and pixel queries below read whichever texture is bound, so it is bound here rather
    // than relying on the loader's leftover state.
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    std::vector<unsigned char> pixels(4 * 2 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Four bytes a pixel and four pixels a row: at(3, 1) starts at byte (1 * 4 + 3) * 4 = 28, and
    // its alpha is byte 31, the last of the 32.
    auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * 4 + x) * 4)]; };
    // Texture row 0 is the image's last row.
    EXPECT_EQ(at(0, 0)[2], 200);
    EXPECT_EQ(at(0, 1)[0], 200);
    EXPECT_EQ(at(0, 1)[3], 255);
    EXPECT_EQ(at(3, 1)[3], 0); // the mask colour
    glDeleteTextures(1, &name);

    // The default skin's overlays load as textures too.
    LogCapture log;
    SkinLook::loadTextures();
    EXPECT_NE(SkinLook::muteTexture, 0u);
    EXPECT_NE(SkinLook::passThroughTexture, 0u);
    glBindTexture(GL_TEXTURE_2D, SkinLook::muteTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 32);
    std::vector<unsigned char> mute(32 * 32 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, mute.data());
    EXPECT_EQ(mute[3], 0);                              // a corner: the mask colour
    // Texel (15, 15) of the 32-wide texture starts at byte 1980, so its alpha is byte 1983.
    EXPECT_EQ(mute[(15 * 32 + 15) * 4 + 3], 255);       // the bar across the middle
    // Checked before the odd-sized image is loaded, since that load logs an error on purpose.
    for (const auto& message : log.messages())
        ADD_FAILURE() << message;

    // A size that is no power of two: an error, no texture data.
    wxImage odd(3, 2);
    const std::string oddPath = folder / "odd.png";
    ASSERT_TRUE(odd.SaveFile(oddPath, wxBITMAP_TYPE_PNG));
    SkinLook::loadSkinTexture(oddPath, name);
    EXPECT_TRUE(log.containsError("Image size not a power of 2: " + oddPath));
    frame->Destroy();
    pump(50);
}

TEST(ViewFactory, NoInstanceBuildsNothing) {
    LogCapture log;
    const au::AUViewFactoryInterface* factory = vorbelAUCocoaViewFactory();
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    EXPECT_STREQ(factory->description(), "VorbelAUCocoaViewFactory");
    au::AUViewRef view = factory->uiViewForAudioUnit(nullptr, 10, 10);
    ASSERT_NE(view, nullptr);
    // The requested 10 by 10 is not used here: the view reports 800 by 600.
    EXPECT_EQ(static_cast<VorbelAUCocoaView*>(view)->width(), 800);
    EXPECT_EQ(static_cast<VorbelAUCocoaView*>(view)->height(), 600);
    // Only the addresses matter, as non-null handles for a window and a superview.
    char window = 0, superview = 0;
    // Into a window without a superview: nothing.
    factory->viewWillMoveToWindow(view, &window);
    au::AUViewGeometry geometry{};
    EXPECT_FALSE(factory->windowGeometry(view, &geometry));
    // With one, but the unit gives no instance: nothing, logged.
    factory->viewWillMoveToSuperview(view, &superview);
    factory->viewWillMoveToWindow(view, &window);
    EXPECT_FALSE(factory->windowGeometry(view, &geometry));
    EXPECT_TRUE(log.containsError("VorbelAUCocoaView: no engine instance (unit not initialised), no editor built"));
    // Another thread than the toolkit's is refused.
    std::thread([&] { factory->viewWillMoveToWindow(view, &window); }).join();
    // The thread was joined first, so its message is already in the log.
    EXPECT_TRUE(log.containsError("VorbelAUCocoaView: moved from another thread than the toolkit's, ignored"));
    factory->release(view);
}

} // namespace windows_test
} // namespace kestro::test
