// The hyperlink label under real clicks: a left press opens its URL through
// the system's opener (which refuses what is no URL), other buttons do not;
// an empty URL does nothing.

#include "engine/util/UrlOpener.h"
#include "gui/controls/wxHyperLink.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

#include <string>
#include <vector>

namespace kestro::test {
namespace hyper_link_test {

using namespace gui_support;

// Checks a link label in a real window against an opener that only records URLs, so no browser is
// launched. Each test goes through open(), which installs the recorder, then builds and shows the
// frame; what a click on the returned link opens ends up in opener.opened. TearDown takes the
// recorder out again before the frame goes.
class RecordingOpener : public UrlOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class HyperLinkTest : public ::testing::Test {
protected:
    wxHyperLink* open(const wxString& url) {
        setUrlOpener(&opener);
        frame = new TestFrame("link", wxSize(320, 120));
        auto* link = new wxHyperLink(frame, "the link", url);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(link, 0, wxALL, 20);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        pump(100);
        return link;
    }
    void TearDown() override {
        // The recorder is a member of the fixture and dies with it, so it must be uninstalled
        // before then.
        setUrlOpener(nullptr);
        if (frame)
            frame->Destroy();
        pump(50);
    }
    RecordingOpener opener;
    TestFrame* frame = nullptr;
};

TEST_F(HyperLinkTest, ALeftPressOpensTheUrlAndMarksItVisited) {
    wxHyperLink* link = open("https://example.org/skin");
    EXPECT_TRUE(link->GetFont().GetUnderlined());
    EXPECT_EQ(link->GetForegroundColour(), wxColour("BLUE"));
    for (int button : {3, 2})
        clickCentre(link, "", button);
    keys("Escape");
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_FALSE(link->visited());

    clickCentre(link);
    pump(100);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "https://example.org/skin");
    EXPECT_TRUE(link->visited());
    EXPECT_EQ(link->GetForegroundColour(), wxColour("PURPLE"));
}

TEST_F(HyperLinkTest, WhatIsNoUrlNeverReachesTheOpener) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"", false}, Case{"-rf /", false}, Case{"not a url", false},
                          Case{"mailto:someone@example.org", true}}) {
        SCOPED_TRACE(c.url);
        opener.opened.clear();
        wxHyperLink* link = open(wxString::FromUTF8(c.url));
        clickCentre(link);
        pump(100);
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u);
        // A refused text still counts as visited: -rf / leaves the recorder empty yet marks the
        // link, and only the empty URL leaves it unmarked.
        EXPECT_EQ(link->visited(), std::string(c.url).size() > 0);
        frame->Destroy();
        // TearDown destroys whatever frame this pointer still holds, so one that is already
        // destroyed must not stay in it.
        frame = nullptr;
        pump(50);
    }
}

} // namespace hyper_link_test
} // namespace kestro::test
