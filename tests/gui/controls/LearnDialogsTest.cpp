// MIDI learn's dialogs with real keys: how learning starts (one source or
// several, with the CC type asked or not), the CC type kept per source name,
// and the learn dialog linking the controller a CC To Params module
// captures, refusing values its CC type does not take, and ending with no
// link on Cancel or when its source goes away.

#include "engine/config/Config.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/controls/Choice.h"
#include "gui/dialogs/CCTypeChoiceDialog.h"
#include "gui/dialogs/LearnDialog.h"
#include "gui/dialogs/LearnSourceChoice.h"
#include "gui/dialogs/SingleCCSourceChoiceDialog.h"
#include "gui/windows/WindowLearn.h"
#include "modules/midiconv/MIDICCToParams.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/ModalTimeout.h"

#include <wx/listbox.h>

#include <filesystem>
#include <memory>

namespace kestro::test {
namespace learn_dialogs_test {

using namespace gui_support;

class RecordedMessages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override { shown.push_back({text, kind}); }
    std::vector<std::pair<std::string, int>> shown;
};

// A CC To Params module in a layout's group, under a name of the test's;
// given another's context, of the same plug-in instance.
struct Source {
    Source(const char* uid, const char* name, VorbelGroup& group, VorbelContext* shared = nullptr) {
        if (shared)
            m.setContext(shared);
        m.setUID(uid);
        m.applyName(name);
        m.setParentGroup(&group);
    }
    ~Source() { m.setParentGroup(nullptr); }
    // One block holding a control change on channel 1.
    void cc(std::uint8_t controller, std::uint8_t value) { m.run(std::vector<Msg>{{0xB0, controller, value, 0}}); }
    Parameter* controller(int n) { return m.getParameter(m.getCCParameterBaseId() + n); }
    MIDIDriven<MIDICCToParams> m;
};

// Runs body once pred() holds, checking every 20 ms from within whatever
// loop runs (a modal dialog's).
void whenTrue(std::function<bool()> pred, std::function<void()> body) {
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [timer, pred, body](wxTimerEvent&) {
        if (!pred())
            return;
        timer->Stop();
        body();
        timer->CallAfter([timer] { delete timer; });
    });
    timer->Start(20);
}

// The dialog that is shown now, once it is.
wxDialog* shownDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen())
            return d;
    return nullptr;
}

class LearnDialogsTest : public ::testing::Test {
protected:
    LearnDialogsTest() : config_("XDG_CONFIG_HOME", folder.path()) { Preferences::resetForTests(); }
    void SetUp() override { setMessageBox(&messages); }
    void TearDown() override {
        setMessageBox(nullptr);
        for (Parameter* p : {a.controller(7), b.controller(7)}) {
            ParameterLinkList links;
            ParameterPool::instance().getLinksOfParameter(p, links);
            for (const auto& [s, t] : links)
                ParameterPool::instance().unlinkParameters(s, t, nullptr);
        }
        Preferences::resetForTests();
    }
    // Answers the next modal dialog: act on it, then keys.
    void answer(std::function<void(wxDialog&)> act, const std::string& keyNames) {
        whenTrue([] { return shownDialog() != nullptr; }, [act, keyNames] {
            wxDialog* d = shownDialog();
            if (act)
                act(*d);
            focus(d);
            keys(keyNames);
        });
    }
    std::vector<std::pair<std::string, int>> linksOf(Parameter* p) {
        ParameterLinkList links;
        ParameterPool::instance().getLinksOfParameter(p, links);
        std::vector<std::pair<std::string, int>> out;
        for (const auto& [s, t] : links)
            out.push_back({t->getName(), t->getId()});
        return out;
    }

    TempFolder folder;
    ScopedEnv config_;
    RecordedMessages messages;
    VorbelGroup group{nullptr};
    Source a{"UID_learn_a", "Port.A", group};
    Source b{"UID_learn_b", "Keys", group, a.m.getContext()};
};

TEST_F(LearnDialogsTest, CCTypesAreKeptPerSourceNameDotsAndAll) {
    CCTypeChoiceDialog::storeType("Port.A", 3);
    std::int32_t stored = -1;
    EXPECT_TRUE(readConfigInt("MIDICCSources.Port.A.DefaultCCType", stored));
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Port.A"), 3);
    // Outside 0..4 (a hand-edited store) reads as 0; absent too.
    for (const std::int32_t odd : {5, -1, 99}) {
        writeConfigInt("MIDICCSources.Keys.DefaultCCType", odd);
        EXPECT_EQ(CCTypeChoiceDialog::storedType("Keys"), 0) << odd;
    }
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Nobody"), 0);
}

// The module window's start: which dialog asks, and what comes back.
TEST_F(LearnDialogsTest, AWindowsStartAsksAsTheKeyAndTheSourcesSay) {
    auto* frame = new TestFrame("learn");
    frame->showNow();
    VorbelContext* context = a.m.getContext();
    b.m.setParentGroup(nullptr);  // one source

    // Key 0, one source: no dialog, type 0.
    std::optional<LearnSourceChoice::Chosen> chosen = LearnSourceChoice::forWindow(frame, context);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->source, &a.m);
    EXPECT_EQ(chosen->ccType, 0);

    // Key 1, one source: the type dialog shows the stored type; OK stores
    // the chosen one, Cancel (Escape) still starts with 0.
    writeConfigInt("MIDICCSources.advancedCCTypes", 1);
    CCTypeChoiceDialog::storeType("Port.A", 2);
    int shownType = -1;
    answer([&](wxDialog& d) {
        auto* dialog = dynamic_cast<CCTypeChoiceDialog*>(&d);
        shownType = dialog ? dialog->ccTypeChoice->GetSelection() : -2;
        if (dialog)
            dialog->ccTypeChoice->SetSelection(4);
    }, "Return");
    chosen = LearnSourceChoice::forWindow(frame, context);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(shownType, 2);
    EXPECT_EQ(chosen->ccType, 4);
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Port.A"), 4);
    answer(nullptr, "Escape");
    chosen = LearnSourceChoice::forWindow(frame, context);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->ccType, 0);
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Port.A"), 4);

    // Key 1, two sources: moving to the second shows its type; OK writes its key only.
    b.m.setParentGroup(&group);
    CCTypeChoiceDialog::storeType("Keys", 1);
    int typeOfSecond = -1;
    answer([&](wxDialog& d) {
        auto* dialog = dynamic_cast<SingleCCSourceChoiceDialog*>(&d);
        if (!dialog)
            return;
        focus(dialog);
        dialog->listBox->SetFocus();
        pump(60);
        keys("Down");
        pumpUntil([&] { return dialog->listBox->GetSelection() == 1; }, 5000);
        typeOfSecond = dialog->ccTypeChoice->GetSelection();
        dialog->ccTypeChoice->SetSelection(3);
    }, "Return");
    chosen = LearnSourceChoice::forWindow(frame, context);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(typeOfSecond, 1);
    EXPECT_EQ(chosen->source, &b.m);
    EXPECT_EQ(chosen->ccType, 3);
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Keys"), 3);
    EXPECT_EQ(CCTypeChoiceDialog::storedType("Port.A"), 4);
    answer(nullptr, "Escape");
    EXPECT_FALSE(LearnSourceChoice::forWindow(frame, context)) << "Cancel stops";

    // Key 0, two sources: the plain list; Return takes the first.
    writeConfigInt("MIDICCSources.advancedCCTypes", 0);
    answer(nullptr, "Return");
    chosen = LearnSourceChoice::forWindow(frame, context);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->source, &a.m);
    EXPECT_EQ(chosen->ccType, 0);
    EXPECT_TRUE(messages.shown.empty());
    frame->Destroy();
    pump(50);
}

TEST_F(LearnDialogsTest, NoSourceOfTheInstanceTellsWhy) {
    FakeVorbelContext elsewhere;
    EXPECT_TRUE(LearnSourceChoice::sources(&elsewhere).empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first,
              "You need at least a MIDI input in the patchbay\n to control a parameter from a MIDI controller");
    EXPECT_EQ(messages.shown[0].second, kMessageError);
    EXPECT_EQ(LearnSourceChoice::forMenu(nullptr, &elsewhere), nullptr);
}

// The learn dialog waiting for a controller: what each way out leaves.
TEST_F(LearnDialogsTest, TheLearnDialogLinksTheControllerItsTypeTakes) {
    Parameter* target = b.controller(20);
    const std::string learned = "MIDI Learn\nParameter " + target->getName() + " controlled by " + a.controller(7)->getName();
    struct Case {
        const char* name;
        std::int32_t storedType;
        std::vector<std::uint8_t> values;  // controller 7's values sent while it waits
        bool linked;
    };
    const Case cases[] = {
        {"absolute", 0, {64}, true},
        {"relative: 64 is no step, 127 is", 1, {64, 127}, true},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        CCTypeChoiceDialog::storeType("Port.A", c.storedType);
        LearnDialog dialog(nullptr, target, &a.m);
        EXPECT_EQ(dialog.ccTypeChoice->GetSelection(), c.storedType) << c.name;
        std::size_t sent = 0;
        // Each value once the source is armed again and the last was taken in.
        whenTrue([&] { return a.m.isLearning(); }, [&] {
            for (std::uint8_t v : c.values) {
                a.cc(7, v);
                ++sent;
                if (v != c.values.back()) {
                    dialog.poll();
                    EXPECT_FALSE(dialog.learned) << c.name << ": " << int(v);
                }
            }
        });
        const ModalTimeout hung(dialog, 20000);
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << c.name;
        EXPECT_EQ(sent, c.values.size());
        EXPECT_TRUE(dialog.learned) << c.name;
        EXPECT_FALSE(a.m.isLearning()) << "disarmed";
        EXPECT_EQ(linksOf(a.controller(7)), (std::vector<std::pair<std::string, int>>{{target->getName(), target->getId()}}));
        ASSERT_EQ(messages.shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.shown[0].first, learned);
        EXPECT_EQ(a.m.ccType(7), c.storedType) << "the controller keeps its type";
        ParameterPool::instance().unlinkParameters(a.controller(7), target, nullptr);
    }
}

TEST_F(LearnDialogsTest, AnExistingLinkIsToldThenTheLearnMessage) {
    Parameter* target = b.controller(20);
    ASSERT_TRUE(ParameterPool::instance().linkParameters(a.controller(7), target, nullptr, true));
    LearnDialog dialog(nullptr, target, &a.m);
    whenTrue([&] { return a.m.isLearning(); }, [&] { a.cc(7, 10); });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].first.rfind("Already linked\n", 0), 0u) << messages.shown[0].first;
    EXPECT_EQ(messages.shown[1].first.rfind("MIDI Learn\n", 0), 0u);
    EXPECT_EQ(linksOf(a.controller(7)).size(), 1u) << "the link stays as it was";
}

TEST_F(LearnDialogsTest, CancelEscapeAndTheCloseBoxLeaveNoLinkAndTheSourceDisarmed) {
    Parameter* target = b.controller(20);
    for (const std::string way : {"cancel", "Escape", "close"}) {
        LearnDialog dialog(nullptr, target, &a.m);
        whenTrue([&] { return a.m.isLearning() && dialog.IsShownOnScreen(); }, [&] {
            // The type chosen is stored at once, whatever follows.
            dialog.ccTypeChoice->SetSelection(2);
            wxCommandEvent chosen(wxEVT_CHOICE, LearnDialog::kCCTypeId);
            chosen.SetInt(2);
            dialog.ccTypeChoice->GetEventHandler()->ProcessEvent(chosen);
            if (way == "cancel") {
                clickCentre(dialog.FindWindow(wxID_CANCEL));
            } else if (way == "Escape") {
                focus(&dialog);
                keys("Escape");
            } else {
                dialog.Close();
            }
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << way;
        EXPECT_FALSE(dialog.learned);
        EXPECT_FALSE(a.m.isLearning()) << way;
        EXPECT_TRUE(linksOf(a.controller(7)).empty()) << way;
        EXPECT_EQ(CCTypeChoiceDialog::storedType("Port.A"), 2) << way;
        CCTypeChoiceDialog::storeType("Port.A", 0);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// A state load or a replacement applied inside the modal loop deletes the
// source: the dialog ends as a Cancel without touching it.
TEST_F(LearnDialogsTest, ASourceDeletedWhileItWaitsEndsItAsCancel) {
    auto doomed = std::make_unique<Source>("UID_learn_doomed", "Doomed", group);
    Parameter* target = b.controller(20);
    LearnDialog dialog(nullptr, target, &doomed->m);
    whenTrue([&] { return doomed && doomed->m.isLearning(); }, [&] { doomed.reset(); });
    const ModalTimeout hung(dialog, 20000);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(dialog.sourceGone());
    EXPECT_FALSE(dialog.learned);
    EXPECT_TRUE(messages.shown.empty());
}

// A module window's learn with the CC type asked: the window hands the type
// to the source, so a relative type waits for 1 or 127.
TEST_F(LearnDialogsTest, AWindowsLearnGivesTheSourceItsChosenType) {
    b.m.setParentGroup(nullptr);
    writeConfigInt("MIDICCSources.advancedCCTypes", 1);
    auto* frame = new TestFrame("learn window");
    frame->showNow();
    std::string status;
    WindowLearn learn(b.m, [&](const std::string& text) { status = text; });
    // b has no parent group now, but its context is a's: the same instance.
    ASSERT_EQ(b.m.getContext(), a.m.getContext());
    answer([](wxDialog& d) {
        if (auto* dialog = dynamic_cast<CCTypeChoiceDialog*>(&d))
            dialog->ccTypeChoice->SetSelection(1);
    }, "Return");
    ASSERT_TRUE(learn.start(frame));
    Parameter* target = b.controller(20);
    learn.parameterUpdated(target);
    EXPECT_TRUE(a.m.isLearning());
    a.cc(7, 64);
    learn.step();
    EXPECT_TRUE(linksOf(a.controller(7)).empty()) << "64 is no relative step";
    a.cc(7, 1);
    learn.step();
    EXPECT_EQ(linksOf(a.controller(7)).size(), 1u);
    EXPECT_EQ(status, target->getName() + ": " + a.controller(7)->getName());
    EXPECT_EQ(a.m.ccType(7), 1);
    learn.stop();
    frame->Destroy();
    pump(50);
}

} // namespace learn_dialogs_test
} // namespace kestro::test
