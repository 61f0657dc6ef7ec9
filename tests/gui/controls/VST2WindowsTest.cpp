// The generic window of a hosted VST2 plug-in on the display, without a
// plug-in behind it: Lock and Params open their dialogs on the module, and
// MIDI learn links the parameter a row reports to the captured controller.

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/controls/KButton.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/vst2/VSTGUIGeneric.h"
#include "gui/vst2/VSTGui2.h"
#include "hosting/vst2/VorbelVST.h"
#include "modules/midiconv/MIDIParamsSource.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <memory>
#include <string>

namespace kestro::test {
namespace vst2_windows_test {

using namespace gui_support;

class Silent : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A source that captures its parameter 0 once armed, as the render side would.
class LearnSource : public MIDIParamsSource {
public:
    LearnSource(VorbelContext* context, VorbelGroup* group)
        : MIDIParamsSource(ModuleShape{.typeId = "test.VST2LearnSource", .typeName = "Learn source", .ports = {}}) {
        setUID("UID_vst2_learn_source");
        setContext(context);
        setParentGroup(group);
        declareParameter(*this, 0, NumberDecl{.name = "CC 7"});
    }
    bool isLearnSource() override { return true; }
    void process() override {}
    void controllerMoves() {
        if (isLearning())
            capture(0);
    }
};

class VST2Windows : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<VorbelVST>("test.AbsentVST2", "Absent", "Nobody", "/nonexistent/Absent.so");
        module->setUID("UID_vst2_window_module");
        module->setContext(&context);
        module->setParentGroup(&group);
        declareParameter(*module, 0, NumberDecl{.name = "Cutoff", .value = 0.5});
        declareParameter(*module, 1, NumberDecl{.name = "Drive", .value = 0.25});
        window = new VSTGUIGeneric(*module, nullptr);
        window->show(true);
        window->SetSize(1200, 400);
        pump(300);
    }
    void TearDown() override {
        setMessageBox(nullptr);
        if (window)
            window->destroy();
        pump(50);
        module.reset();
    }
    wxWindow* tool(int id) { return window->FindWindow(id); }

    FakeEngineContext context;
    VorbelGroup group{nullptr};
    std::unique_ptr<VorbelVST> module;
    VSTGUIGeneric* window = nullptr;
};

TEST_F(VST2Windows, LockAndParamsOpenTheirDialogsOnTheModule) {
    std::string seen;
    auto answer = [&](wxDialog& d) {
        if (auto* lock = dynamic_cast<LockedParametersDialog*>(&d))
            seen = "lock " + std::to_string(lock->treeParameters().size());
        else if (auto* props = dynamic_cast<ParameterPropertiesDialog*>(&d))
            seen = "params " + std::to_string(props->parameters().size());
        d.EndModal(wxID_CANCEL);
    };
    ASSERT_NE(tool(VSTWindowFrame::kLockId), nullptr);
    EXPECT_TRUE(answerDialogOf(tool(VSTWindowFrame::kLockId), answer));
    EXPECT_EQ(seen, "lock 2");
    EXPECT_TRUE(answerDialogOf(tool(VSTWindowFrame::kParamsId), answer));
    EXPECT_EQ(seen, "params 2");
}

TEST_F(VST2Windows, MidiLearnLinksTheReportedParameter) {
    Silent messages;
    setMessageBox(&messages);
    LearnSource source(&context, &group);
    auto* toggle = dynamic_cast<KButton*>(tool(VSTWindowFrame::kLearnId));
    ASSERT_NE(toggle, nullptr);
    clickCentre(toggle);
    ASSERT_TRUE(pumpUntil([&] { return window->isLearning(); }));
    EXPECT_TRUE(toggle->isToggled());
    // A value the window sets (its row) makes its parameter the target; the
    // next tick arms the source, the controller moves, the tick after links.
    Parameter* drive = module->getParameter(1);
    module->setParameter(drive, 0.75);
    window->queueParameterUpdate(1);
    window->OnIdle(20.0);
    EXPECT_TRUE(source.isLearning());
    source.controllerMoves();
    window->OnIdle(20.0);
    ParameterLinkList links;
    ParameterPool::instance().getLinksOfParameter(source.getParameter(0), links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].second, drive);
    EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), "Drive: CC 7");
    ParameterPool::instance().unlinkParameters(source.getParameter(0), drive, nullptr);
    clickCentre(toggle);
    EXPECT_TRUE(pumpUntil([&] { return !window->isLearning(); }));
    EXPECT_TRUE(messages.texts.empty());
}

// A plug-in view narrower than the two tool bars: the window takes the bars'
// width, so Mutate at the end of the first bar is not cut off.
TEST_F(VST2Windows, AViewNarrowerThanTheBarsLeavesEveryToolInTheWindow) {
    auto* editor = new VSTGui2(*module, nullptr, "Narrow", wxSize(200, 100), wxDEFAULT_FRAME_STYLE);
    editor->show(true);
    pump(200);
    const wxSize views[] = {{200, 100}, {150, 80}, {900, 300}};
    for (const wxSize& view : views) {
        SCOPED_TRACE(view.GetWidth());
        editor->fitToView(view.GetWidth(), view.GetHeight());
        pump(50);
        const int width = editor->GetClientSize().GetWidth();
        EXPECT_GE(width, view.GetWidth());
        for (int id : {VSTWindowFrame::kMutateId, VSTWindowFrame::kRandomId, VSTWindowFrame::kLearnId}) {
            wxWindow* found = editor->FindWindow(id);
            ASSERT_NE(found, nullptr);
            const int right = editor->ScreenToClient(found->GetScreenPosition()).x + found->GetSize().GetWidth();
            EXPECT_LE(right, width) << found->GetLabel();
        }
    }
    editor->destroy();
    pump(50);
}

} // namespace vst2_windows_test
} // namespace kestro::test
