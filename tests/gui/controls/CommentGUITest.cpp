// The comment module's panel on a real comment module: typing, Enter,
// focus loss, clearing and refreshes set the note once per change and fire
// nothing back; links in the note open on a left press only.

#include "engine/parameters/Parameter.h"
#include "engine/util/UrlOpener.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/CommentGUI.h"
#include "gui/panels/ModulePanels.h"
#include "modules/routing/VorbelComment.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <string>
#include <vector>

namespace kestro::test {
namespace comment_gui_test {

using namespace gui_support;

constexpr int kFirstId = 7900;

class LoggingComment : public VorbelComment {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        told.push_back(id);
        VorbelComment::parameterChanged(id, parameter);
    }
    std::vector<std::int32_t> told;
};

class RecordingOpener : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class CommentGUITest : public ::testing::Test {
protected:
    void open() {
        frame = new TestFrame("comment", wxSize(420, 320));
        gui = dynamic_cast<CommentGUI*>(makeModulePanel(frame, module, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        other = new wxButton(frame, wxID_ANY, "other");
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(gui, 1, wxEXPAND);
        column->Add(other, 0);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        box = gui->textBox();
    }
    void TearDown() override {
        setUrlOpener(nullptr);
        if (frame)
            frame->Destroy();
        pump(50);
    }
    std::string note() {
        std::string text;
        module.getParameter(0)->getValueAsString(text);
        return text;
    }
    std::string shown() { return box->GetValue().utf8_str().data(); }
    void typeInBox(const std::string& text) {
        focus(frame);
        box->SetFocus();
        pump(60);
        xdo("type --delay 40 '" + text + "'");
        pump(150);
    }

    LoggingComment module;
    TestFrame* frame = nullptr;
    CommentGUI* gui = nullptr;
    TextBox* box = nullptr;
    wxButton* other = nullptr;
};

TEST_F(CommentGUITest, TypingSetsTheNoteOncePerChange) {
    open();
    EXPECT_EQ(box->GetId(), kFirstId);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 1);
    EXPECT_TRUE(box->IsMultiLine());
    EXPECT_TRUE(module.told.empty());

    typeInBox("ab");
    EXPECT_EQ(note(), "ab");
    EXPECT_EQ(module.told, (std::vector<std::int32_t>{0, 0}));

    // Enter: exactly one line break, the note set once.
    box->SetInsertionPointEnd();
    keys("Return");
    EXPECT_EQ(shown(), "ab\n");
    EXPECT_EQ(note(), "ab\n");
    EXPECT_EQ(module.told.size(), 3u);
    typeInBox("c");
    EXPECT_EQ(note(), "ab\nc");
    EXPECT_EQ(module.told.size(), 4u);

    // Losing the focus commits a text already equal: nothing fires.
    clickCentre(other);
    pump(100);
    EXPECT_FALSE(box->HasFocus());
    EXPECT_EQ(module.told.size(), 4u);

    // Cleared: the empty note, once.
    typeInBox("");
    keys("ctrl+a BackSpace");
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(note(), "");
    EXPECT_EQ(module.told.size(), 5u);
    grabWindow(frame).SaveFile("/tmp/vorbel-comment.png", wxBITMAP_TYPE_PNG);
}

TEST_F(CommentGUITest, RefreshShowsTheNoteWithoutEcho) {
    // A note saved before the window opened is shown and not set again.
    module.getParameter(0)->setValue(std::string("saved"));
    open();
    EXPECT_EQ(shown(), "saved");
    EXPECT_TRUE(module.told.empty());

    // Set elsewhere (a link, OSC): the box follows, nothing echoes.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5";
    module.getParameter(0)->setValue(text);
    gui->refreshFromModule({1, 0});
    EXPECT_EQ(shown(), text);
    EXPECT_EQ(box->GetValue().length(), 9u);
    EXPECT_TRUE(module.told.empty());
    gui->refreshFromModule({1});
    EXPECT_EQ(shown(), text);

    // Typing after text that is not ASCII keeps it as UTF-8.
    box->SetFocus();
    box->SetInsertionPointEnd();
    typeInBox("x");
    EXPECT_EQ(note(), text + "x");
    EXPECT_EQ(module.told, std::vector<std::int32_t>{0});

    // Events of other ids are not the box's.
    wxCommandEvent foreign(wxEVT_TEXT, kFirstId + 5);
    foreign.SetEventObject(box);
    box->ChangeValue("changed quietly");
    box->GetEventHandler()->ProcessEvent(foreign);
    EXPECT_EQ(note(), text + "x");
}

TEST_F(CommentGUITest, LinksOpenOnALeftPress) {
    RecordingOpener opener;
    setUrlOpener(&opener);
    module.getParameter(0)->setValue(std::string("see http://example.org/a then"));
    open();
    pump(200);
    // The middle of the link on screen.
    wxPoint at = box->PositionToCoords(10);
    ASSERT_NE(at, wxDefaultPosition);
    at.y += 6;
    for (int button : {3, 2})
        clickAt(box, at.x, at.y, "", button);
    EXPECT_TRUE(opener.opened.empty());
    // Close any context menu the right button opened.
    keys("Escape");
    clickAt(box, at.x, at.y);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "http://example.org/a");
    EXPECT_EQ(note(), "see http://example.org/a then");
}

} // namespace comment_gui_test
} // namespace kestro::test
