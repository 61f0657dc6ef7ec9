// The User Interface page on a visible patchbay: the cable style, the wheel
// box and a new skin reach the patchbay in Apply, while the dialog is
// still open; the regional box tells the user about the restart.

#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/patchbay/Cable.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"
#include "gui/prefs/PrefDialog.h"
#include "gui/prefs/UIPane.h"
#include "plugin/app/services/Skin.h"
#include "tests/fixtures/TestPaths.h"
#include "tests/gui/prefs/PrefsFixture.h"

#include <wx/toplevel.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kestro::test::ui_pane_test {

using namespace gui_support;

class UIPaneTest : public PrefsFixture {
protected:
    void TearDown() override {
        Cable::setSteps(30);
        PrefsFixture::TearDown();
    }
    UIPane* page(PrefDialog& dialog) { return dynamic_cast<UIPane*>(dialog.panes.at(0)); }
    // The dialog shown beside the patchbay's left part, then f.
    void withDialog(const std::function<void(PrefDialog&, UIPane&)>& f) {
        PrefDialog dialog(window, instance, canvas);
        dialog.Move(1250, 300);
        dialog.Show();
        pump(200);
        f(dialog, *page(dialog));
        dialog.Hide();
    }
    wxColour canvasPixel() {
        canvas->redraw();
        pump(300);
        const wxImage shot = grab(wxRect(onScreen(canvas, 10, canvas->GetClientSize().y - 10), wxSize(1, 1)));
        return shot.IsOk() ? wxColour(shot.GetRed(0, 0), shot.GetGreen(0, 0), shot.GetBlue(0, 0)) : wxColour();
    }
};

TEST_F(UIPaneTest, CableStylesWriteOneOrThirtyAndDrawAtOnce) {
    store({{"GL.cableSteps", 12}});
    withDialog([&](PrefDialog&, UIPane& pane) {
        EXPECT_EQ(pane.cableStyle->choice->GetStringSelection(), "Curves");
        EXPECT_FALSE(pane.apply());
    });
    EXPECT_EQ(storedInt("GL.cableSteps"), 12);
    const std::pair<const char*, int> styles[] = {{"Lines", 1}, {"Curves", 30}};
    for (const auto& [style, steps] : styles) {
        withDialog([&](PrefDialog&, UIPane& pane) {
            pane.cableStyle->choice->SetStringSelection(style);
            EXPECT_TRUE(pane.apply()) << style;
            EXPECT_EQ(Cable::steps(), steps);
        });
        flushConfig();
        EXPECT_EQ(storedInt("GL.cableSteps"), steps) << style;
    }
}

TEST_F(UIPaneTest, TheWheelBoxSwitchesTheVisiblePatchbaysZoom) {
    ASSERT_TRUE(canvas->wheelZooms());
    for (const bool zoom : {false, true}) {
        withDialog([&](PrefDialog&, UIPane& pane) {
            pane.wheelZoom->checkBox->SetValue(zoom);
            EXPECT_TRUE(pane.apply());
            EXPECT_EQ(canvas->wheelZooms(), zoom);
        });
        flushConfig();
        EXPECT_EQ(storedInt("UI.mouseWheelAsZoom"), zoom ? 1 : 0);
    }
}

TEST_F(UIPaneTest, ANewSkinRecoloursThePatchbayBeforeTheDialogCloses) {
    const std::string user = home / "data/Kestro/Vorbel";
    std::filesystem::create_directories(user + "/Skins/Red");
    std::ofstream(user + "/Skins/Red/skin") << "background.color = 200,30,30,255\n";
    std::filesystem::create_directories(user + "/Skins/blue");
    std::ofstream(user + "/Skins/blue/skin") << "background.color = 20,30,200,255\n";
    Skin::release();
    Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {user, "", ""});
    Skin::instance().load("default");
    EXPECT_EQ(canvasPixel(), wxColour(48, 50, 56));
    withDialog([&](PrefDialog&, UIPane& pane) {
        // Upper case sorts first.
        ASSERT_EQ(pane.skin->choice->GetCount(), 3u);
        EXPECT_EQ(pane.skin->choice->GetString(0), "Red");
        EXPECT_EQ(pane.skin->choice->GetString(1), "blue");
        EXPECT_EQ(pane.skin->choice->GetString(2), "default");
        pane.skin->choice->SetStringSelection("Red");
        EXPECT_TRUE(pane.apply());
        EXPECT_EQ(canvasPixel(), wxColour(200, 30, 30));
        keepShot("ui-pane-red");
    });
    flushConfig();
    EXPECT_EQ(storedString("Application.skinName"), "Red");
    Skin::release();
    Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {});
    Skin::instance().load("default");
}

TEST_F(UIPaneTest, RegionalOptionsTellAboutTheRestartEachTime) {
    for (const bool on : {true, false}) {
        messages.shown.clear();
        withDialog([&](PrefDialog&, UIPane& pane) {
            pane.regionalOptions->checkBox->SetValue(on);
            EXPECT_TRUE(pane.apply());
        });
        flushConfig();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].first, "The new regional settings will be activated the next time you run Vorbel");
        EXPECT_EQ(messages.shown[0].second, kMessageInformation);
        EXPECT_EQ(storedInt("Application.userLocale"), on ? 1 : 0);
    }
}

TEST_F(UIPaneTest, AStoredSkinNoLongerKnownSelectsTheFirstAndIsNotWritten) {
    writeConfigString("Application.skinName", "Gone");
    flushConfig();
    withDialog([&](PrefDialog&, UIPane& pane) {
        EXPECT_EQ(pane.skin->choice->GetSelection(), 0);
        EXPECT_FALSE(pane.apply());
    });
    EXPECT_EQ(storedString("Application.skinName"), "Gone");
}

} // namespace kestro::test::ui_pane_test

namespace kestro::test::ui_pane_test {

// The button as a person uses it: the file chooser takes a typed path
// (Ctrl+L), "Skins Install" is confirmed, and the skin is in the choice.
TEST_F(UIPaneTest, InstallSkinsCopiesTheChosenArchiveAndListsTheSkinAtOnce) {
    TempFolder zips;
    const std::string script = vorbel::test::besideTestProgram(VORBEL_PREFS_DATA) + "/make_skin_zips.py";
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + zips.path() + "'").c_str()), 0);
    const std::string user = home / "data/Kestro/Vorbel";
    std::filesystem::create_directories(user + "/Skins");
    Skin::release();
    Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {user, "", ""});
    Skin::instance().load("default");

    PrefDialog dialog(window, instance, canvas);
    auto* pane = page(dialog);
    const unsigned before = pane->skin->choice->GetCount();
    auto running = std::make_shared<bool>(true);
    bool typed = false, confirmed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each step waits for its window, asking again every 500 ms, so that a
    // loaded machine only makes it slower.
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, running, step] {
        if (!*running)
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            // Whatever is still open closes, inner windows first, until the
            // dialog's own loop has returned.
            xdo("search --name '^Select a file$' key Escape");
            for (wxWindow* top : wxTopLevelWindows)
                if (auto* inner = dynamic_cast<wxDialog*>(top); inner && inner != &dialog && inner->IsModal())
                    inner->EndModal(wxID_CANCEL);
            if (dialog.IsModal())
                dialog.EndModal(-1);
            after(500, *step);
            return;
        }
        if (!typed) {
            if (xdo("search --name '^Select a file$' windowfocus --sync")) {
                typed = true;
                keys("ctrl+l");
                xdo("type --delay 20 -- '" + (zips / "other.zip") + "'");
                pump(300);
                keys("Return");
            }
        } else {
            // The question is answered again while it stays: on a loaded
            // machine a click can come before its button is shown.
            bool asked = false;
            for (wxWindow* top : wxTopLevelWindows) {
                if (top->GetLabel() == "Skins Install" && top->IsShown()) {
                    asked = true;
                    if (!confirmed)
                        keepShot("skins-install");
                    confirmed = true;
                    if (wxWindow* ok = wxWindow::FindWindowById(wxID_OK, top))
                        clickCentre(ok);
                    break;
                }
            }
            // Asked again until the dialog's loop has returned: an end asked
            // while the install's own windows still ran a loop was lost, and
            // the dialog stayed open until the test's time ran out.
            if (!asked && confirmed && (pane->skin->choice->GetCount() > before || !messages.shown.empty()) &&
                dialog.IsModal())
                dialog.EndModal(wxID_CANCEL);
        }
        after(500, *step);
    };
    after(300, [&, running, step] {
        if (!*running)
            return;
        wxWindow* button = wxWindow::FindWindowById(UIPane::kInstallSkinsId, pane);
        ASSERT_NE(button, nullptr);
        focus(&dialog);
        after(500, *step);
        clickCentre(button);
    });
    dialog.ShowModal();
    *running = false;
    *step = nullptr;
    EXPECT_TRUE(typed);
    EXPECT_TRUE(confirmed);
    ASSERT_EQ(pane->skin->choice->GetCount(), before + 1);
    EXPECT_EQ(pane->skin->choice->GetString(before), "Blue");
    EXPECT_TRUE(std::filesystem::exists(user + "/Skins/Blue/skin"));
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().first, "Skin files have been installed.");
    // Nothing chosen, nothing written.
    EXPECT_EQ(storedString("Application.skinName"), std::nullopt);
    Skin::release();
    Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {});
    Skin::instance().load("default");
}

} // namespace kestro::test::ui_pane_test
