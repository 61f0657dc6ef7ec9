// The Group Manager on the display against the tests' loopback server:
// fetching, listing, downloading and upgrading into the user's groups
// folder, removing, and the catalogue address.

#include "engine/config/Config.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/groups/CatalogGUI.h"
#include "gui/groups/WxProgressBoxes.h"
#include "gui/mainwindow/GroupSaving.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "persistence/groups/ProgressBox.h"
#include "persistence/groups/CatalogSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/LoopbackServer.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"

#include <wx/listctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kestro::test::group_manager_test {

using gui_support::clickCentre;
using gui_support::pump;

// The attributes go in as they are, straight after the id, so they must begin with a space and
// bring their own quotes, as in ' type="x"'.
std::string groupFile(const std::string& attributes) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n\t<VorbelGroup id=\"UID_100\"" +
           attributes + " processingMode=\"process\">\n\t\t<Geometry x=\"-1\" y=\"-1\" w=\"0\" h=\"0\"/>\n"
           "\t</VorbelGroup>\n</BoardLayout>\n";
}

// Binary mode keeps each byte for the exact comparisons below. A file that cannot be opened reads
// as an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the place of the message boxes, which would otherwise wait for a click. It keeps the text
// and the kind of each message in the order they came and drops the first string.
class RecordedMessages : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override { shown.push_back({text, kind}); }
    // The whole text and the kind must match; where the message stands in the list and how often
    // it came do not matter.
    bool contains(const std::string& text, int kind) const {
        for (const auto& [t, k] : shown)
            if (t == text && k == kind)
                return true;
        return false;
    }
    std::vector<std::pair<std::string, int>> shown;
};

// Runs the manager against a folder, settings and a server of its own. The tests script the
// server's replies and the user's answers, press real buttons, and then compare the lists, the
// files on disk, the palette and the requests the server saw.
class GroupManagerOnDisplay : public PatchbayWindowFixture {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        std::filesystem::create_directories(groups);
        // The older Lead is written before the factory is made, so the library knows it from the
        // start. The stream is a temporary and closes at the end of the statement, which leaves a
        // complete file for the scan.
        std::ofstream(groups + "/lead.vgrp") << oldLead;
        registerGroupFactory();
        // The factory is dropped and made again after the group factory is registered and the file
        // is written, so that no factory left from an earlier test is used.
        Factory::release();
        Factory::get();
        setMessageBox(&messages);
        // The first asker stands for the yes/no questions: it records "text|caption" and gives the
        // answer the test has set. The second stands for the address box: it keeps the address it
        // was offered, puts enteredUrl in its place and returns true as if confirmed.
        CatalogGUI::setAskersForTests({[this](wxWindow*, const std::string& text, const std::string& caption) {
                                           questions.push_back(text + "|" + caption);
                                           return answer;
                                       },
                                       [this](wxWindow*, std::string& url) {
                                           shownUrl = url;
                                           url = enteredUrl;
                                           return true;
                                       }});
        writeConfigString("Catalog.URL", server.url("/catalog/0.9766/catalog.xml"));
        server.script("/catalog/0.9766/catalog.xml", LoopbackReply::ok(catalog));
        server.script("/catalog/0.9766/groups/pad.vgrp", LoopbackReply::ok(pad));
        // Lead fails unless a test scripts another reply, so an upgrade has an error to get over
        // by default.
        server.script("/catalog/0.9766/groups/lead.vgrp", LoopbackReply::answering(404, "<html>gone</html>"));
        // The window is made last, over the folder, settings and askers prepared above.
        PatchbayWindowFixture::SetUp();
        manager = window->groupManager();
        ASSERT_NE(manager, nullptr);
    }
    // The window goes first, while all it may use is still there. The askers capture this fixture
    // and the message box is one of its members, so both are unhooked before the fixture is
    // destroyed.
    void TearDown() override {
        PatchbayWindowFixture::TearDown();
        CatalogGUI::setAskersForTests({});
        setMessageBox(nullptr);
        Factory::release();
        Factory::clearProviders();
        Preferences::resetForTests();
    }
    // A click on a disabled button would do nothing and the test would fail later for no clear
    // reason, so the state is checked first. This also makes each press a check that the current
    // selection allows the action.
    void press(CatalogGUI::ControlId id) {
        KButton* button = manager->button(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled()) << id;
        clickCentre(button);
    }
    // A real click on a row, with keys held ("ctrl" adds it).
    void clickRow(wxListCtrl* list, long row, const std::string& keys = "") {
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect));
        gui_support::clickAt(list, rect.x + 20, rect.y + rect.height / 2, keys);
    }
    // Joins the name in column 0 and the version in column 1 with a space, as in "Lead 1.0", in
    // the order shown.
    std::vector<std::string> rows(wxListCtrl* list) {
        std::vector<std::string> names;
        for (long row = 0; row < list->GetItemCount(); ++row)
            names.push_back(std::string(list->GetItemText(row).utf8_str()) + " " +
                            std::string(list->GetItemText(row, 1).utf8_str()));
        return names;
    }
    // Asks the factory rather than the folder or the window, so it tells whether the library has
    // really taken a group in or let it go.
    bool inPalette(const std::string& typeId) {
        std::vector<VorbelInfo> all;
        Factory::get()->getList(all);
        for (const VorbelInfo& info : all)
            if (info.typeId == typeId)
                return true;
        return false;
    }
    // Counts over the whole life of the server, not since the last press, and compares the full
    // target with its query. Tests that loop must therefore expect growing numbers.
    int requestsFor(const std::string& path) {
        int n = 0;
        for (const std::string& target : server.targets())
            n += target == path ? 1 : 0;
        return n;
    }
    // The command toggles the window, so this must be called only while the manager is hidden;
    // called on a shown one it would hide it and fail the check below.
    void showManager() {
        wxCommandEvent open(wxEVT_MENU, VorbelMainWindow::kGroupManager);
        window->GetEventHandler()->ProcessEvent(open);
        pump(200);
        ASSERT_TRUE(manager->IsShown());
        gui_support::focus(manager);
    }

    // The order of these members matters: the folder must exist before the variables that point
    // into it are set, and members are destroyed in reverse, so the variables go before the folder
    // does. All of them are in place before SetUp runs.
    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    // A proxy set in the environment could take the requests meant for the loopback server.
    ScopedEnv noProxy{"http_proxy", std::nullopt};
    // The folder the library works out from XDG_DATA_HOME, so the two must agree. The groups
    // folder and the groups.cache file both lie in it.
    const std::string user = home / "data/Kestro/Vorbel";
    const std::string groups = user + "/groups";
    const std::string oldLead = groupFile(R"( displayName="Lead" type="com.kestro.groups.lead" version="1.0")");
    const std::string pad = groupFile(R"( displayName="Pad" type="com.kestro.groups.pad" author="Ann" version="1.0")");
    // One entry for each case: Pad is not there locally, Lead is newer than the local 1.0, and
    // Local has an address that is not on the web. Local also names no version and is listed as
    // 1.0.
    const std::string catalog =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Catalog>\n"
        "\t<CatalogEntry type=\"com.kestro.groups.pad\" name=\"Pad\" author=\"Ann\" email=\"ann@x.org\" "
        "url=\"groups/pad.vgrp\" version=\"1.0\">Soft &amp; warm</CatalogEntry>\n"
        "\t<CatalogEntry type=\"com.kestro.groups.lead\" name=\"Lead\" url=\"groups/lead.vgrp\" version=\"1.1\"/>\n"
        "\t<CatalogEntry type=\"com.kestro.groups.local\" name=\"Local\" url=\"file:///etc/hostname\"/>\n"
        "</Catalog>\n";
    LoopbackServer server;
    RecordedMessages messages;
    CatalogGUI* manager = nullptr;
    std::vector<std::string> questions;
    // By default the user agrees, so a test that expects a file to survive a yes is testing the
    // code behind the question.
    bool answer = true;
    std::string enteredUrl;
    std::string shownUrl;
};

TEST_F(GroupManagerOnDisplay, FetchesListsAndDownloadsIntoTheGroupsFolder) {
    showManager();
    EXPECT_EQ(manager->GetTitle(), "Group Manager");
    EXPECT_EQ(manager->remoteList()->GetItemCount(), 0) << "nothing before the first fetch";
    EXPECT_FALSE(manager->button(CatalogGUI::kDownload)->IsEnabled());
    EXPECT_FALSE(manager->button(CatalogGUI::kUpgrade)->IsEnabled());
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0"}));

    press(CatalogGUI::kGetRemote);
    // The base is the catalogue's own address up to its last slash; "groups/pad.vgrp" in an entry
    // is resolved against it.
    EXPECT_EQ(manager->baseAddress(), server.url("/catalog/0.9766/"));
    // Upgradable above new, each in catalogue order.
    EXPECT_EQ(rows(manager->remoteList()), (std::vector<std::string>{"Lead 1.1", "Pad 1.0", "Local 1.0"}));
    EXPECT_EQ(manager->GetStatusBar()->GetStatusText(0), "Remote catalog fetched");

    // Pad has no local version, so it can be downloaded but not upgraded.
    clickRow(manager->remoteList(), 1);
    EXPECT_TRUE(manager->button(CatalogGUI::kDownload)->IsEnabled());
    EXPECT_FALSE(manager->button(CatalogGUI::kUpgrade)->IsEnabled());
    // The author line joins name and address, an empty line follows, and the &amp; of the
    // catalogue is shown as a plain ampersand.
    EXPECT_EQ(std::string(manager->description()->GetLabel().utf8_str()), "Pad\nBy Ann <ann@x.org>\n\nSoft & warm");
    // The first selected row decides.
    clickRow(manager->remoteList(), 0, "ctrl");
    // Pad is still selected, but Lead stands above it in the list, so the buttons now follow Lead.
    EXPECT_TRUE(manager->button(CatalogGUI::kUpgrade)->IsEnabled());
    EXPECT_FALSE(manager->button(CatalogGUI::kDownload)->IsEnabled());
    // With all three rows selected, one press has to deal with a failing reply, a good one and an
    // address it cannot use.
    clickRow(manager->remoteList(), 2, "ctrl");
    gui_support::grab(wxRect(0, 0, 1280, 800)).SaveFile("group-manager.png", wxBITMAP_TYPE_PNG);

    // Lead fails (404) and Pad succeeds; then the walk starts from the top
    // and tries Lead again. Local's file address is no web address.
    press(CatalogGUI::kUpgrade);
    // The older Lead is there: each try asks before it fetches.
    EXPECT_EQ(questions, std::vector<std::string>(2, groups + "/lead.vgrp exists, Overwrite?|Question"));
    questions.clear();
    // Pad is asked for once because it leaves the list when it succeeds. The second failure of
    // Lead is followed by no further success, so the walk ends there instead of going round for
    // ever.
    EXPECT_EQ(requestsFor("/catalog/0.9766/groups/lead.vgrp"), 2);
    EXPECT_EQ(requestsFor("/catalog/0.9766/groups/pad.vgrp"), 1);
    EXPECT_TRUE(messages.contains("Unable to download group\nHTTP status 404", kMessageError));
    EXPECT_EQ(read(groups + "/pad.vgrp"), pad) << "stored byte for byte";
    EXPECT_EQ(read(groups + "/lead.vgrp"), oldLead) << "a failed upgrade keeps the older group";
    EXPECT_FALSE(fileExists(groups + "/hostname"));
    std::set<std::string> left;
    findFilesByExtension(groups, "*.vgrp", left, false);
    // The two are lead and pad; a third would mean that the entry with the file address had been
    // stored as a group after all.
    EXPECT_EQ(left.size(), 2u);
    // This counts each entry of the folder whatever its ending, so a leftover that the search for
    // .vgrp files passes over is still found.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(groups), std::filesystem::directory_iterator()), 2)
        << "no temporary file stays";
    // The test does not update the factories itself here: the download alone must bring the group
    // into the palette.
    EXPECT_TRUE(inPalette("com.kestro.groups.pad"));
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0", "Pad 1.0"}));
    EXPECT_EQ(rows(manager->remoteList()), (std::vector<std::string>{"Lead 1.1", "Local 1.0"}));
    Catalog cached;
    CatalogSerializer::load(user + "/groups.cache", cached, false);
    ASSERT_EQ(cached.size(), 2u);
    // The cache holds the path of the stored file, not the web address it came from. Pad comes
    // second because Lead was known first.
    EXPECT_EQ(cached[1].url, groups + "/pad.vgrp");

    // The upgrade now: the older file is there, so the user is asked first.
    server.script("/catalog/0.9766/groups/lead.vgrp",
                  LoopbackReply::ok(groupFile(R"( displayName="Lead" type="com.kestro.groups.lead" version="1.1")")));
    clickRow(manager->remoteList(), 0);
    answer = false;
    // The user says no, so the file stays as it was. The next press needs no new click: the row is
    // still selected after a refusal, or the button would be disabled.
    press(CatalogGUI::kUpgrade);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], groups + "/lead.vgrp exists, Overwrite?|Question");
    EXPECT_EQ(read(groups + "/lead.vgrp"), oldLead);
    answer = true;
    press(CatalogGUI::kUpgrade);
    EXPECT_NE(read(groups + "/lead.vgrp").find("version=\"1.1\""), std::string::npos);
    // With 1.1 stored locally, Lead is no longer newer in the catalogue and leaves the list.
    EXPECT_EQ(rows(manager->remoteList()), (std::vector<std::string>{"Local 1.0"}));
}

// The replies here all arrive with a success status, so only a look at their content can tell that
// they are of no use. Each one is tried as an upgrade over an existing file and as a first
// download.
TEST_F(GroupManagerOnDisplay, AReplyThatHoldsNoGroupKeepsTheOlderFile) {
    const std::string newLead = groupFile(R"( displayName="Lead" type="com.kestro.groups.lead" version="1.1")");
    const std::string noGroup = " holds no group";
    // The field why is the end of the expected message, after the full address of the file. The
    // built-in type has a text of its own, as that reply does hold a readable group.
    const struct {
        const char* what;
        LoopbackReply reply;
        std::string why;
    } cases[] = {
        {"an HTML page", LoopbackReply::ok("<html><body>Down for maintenance</body></html>"), noGroup},
        {"a layout without a group", LoopbackReply::ok("<?xml version=\"1.0\"?>\n<BoardLayout/>\n"), noGroup},
        {"a group cut short", LoopbackReply::ok(newLead.substr(0, newLead.size() / 2)), noGroup},
        {"2xx without a body", LoopbackReply::answering(204, ""), noGroup},
        // It would take over the built-in Gain in every layout.
        {"a group of a built-in type", LoopbackReply::ok(groupFile(R"( displayName="Lead" type="com.kestro.Gain")")),
         " names the built-in module type com.kestro.Gain"},
    };
    showManager();
    press(CatalogGUI::kGetRemote);
    ASSERT_EQ(rows(manager->remoteList()), (std::vector<std::string>{"Lead 1.1", "Pad 1.0", "Local 1.0"}));
    // The server keeps its list of requests across the rounds, so the expected counts rise by one
    // each time. One request per press also shows that a refused reply is not fetched again.
    int leadRequests = 0, padRequests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.script("/catalog/0.9766/groups/lead.vgrp", c.reply);
        server.script("/catalog/0.9766/groups/pad.vgrp", c.reply);
        // Several cases share the same text, so a message left from the round before would hide
        // that the current one said nothing.
        messages.shown.clear();
        // Lead has an older file to keep, Pad none to make.
        clickRow(manager->remoteList(), 0);
        // The overwrite question is answered with yes, so only the check of the reply protects the
        // older file.
        press(CatalogGUI::kUpgrade);
        // A click without ctrl selects Pad alone; with Lead still selected the button would be
        // disabled.
        clickRow(manager->remoteList(), 1);
        press(CatalogGUI::kDownload);
        EXPECT_EQ(requestsFor("/catalog/0.9766/groups/lead.vgrp"), ++leadRequests);
        EXPECT_EQ(requestsFor("/catalog/0.9766/groups/pad.vgrp"), ++padRequests);
        for (const char* name : {"lead", "pad"}) {
            const std::string address = server.url(std::string("/catalog/0.9766/groups/") + name + ".vgrp");
            EXPECT_TRUE(messages.contains("Unable to download group\n" + address + c.why, kMessageError)) << address;
        }
        EXPECT_EQ(read(groups + "/lead.vgrp"), oldLead) << "the older group stays byte for byte";
        EXPECT_FALSE(fileExists(groups + "/pad.vgrp"));
        std::vector<std::string> names;
        // All names are collected, so a partly written file under any name would be seen.
        for (const auto& file : std::filesystem::directory_iterator(groups))
            names.push_back(file.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"lead.vgrp"}) << "no temporary file stays";
        EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0"}));
        // The lists are as they were before the press, which also gives the next round the rows it
        // counts on.
        EXPECT_EQ(rows(manager->remoteList()), (std::vector<std::string>{"Lead 1.1", "Pad 1.0", "Local 1.0"}));
    }
    EXPECT_FALSE(inPalette("com.kestro.groups.pad"));
    std::vector<VorbelInfo> all;
    Factory::get()->getList(all);
    // The built-in Gain is in the palette anyway, so looking for its type alone would prove
    // nothing; a group under that type is what must not be there.
    EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                             [](const VorbelInfo& info) { return info.isGroup && info.typeId == "com.kestro.Gain"; }));
}

TEST_F(GroupManagerOnDisplay, RemovesLocalGroupsAndSaysWhenAllIsUpToDate) {
    // The library was read before this file existed, so it has to be updated before the list can
    // show Pad.
    std::ofstream(groups + "/pad.vgrp") << pad;
    Factory::get()->updateFactories();
    showManager();
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0", "Pad 1.0"}));
    EXPECT_TRUE(inPalette("com.kestro.groups.pad"));
    clickRow(manager->localList(), 1);
    // A refusal must leave both the file and the selection: the second press below works without
    // another click.
    answer = false;
    press(CatalogGUI::kRemove);
    EXPECT_EQ(questions, (std::vector<std::string>{"Delete this group?: Pad|Confirm"}));
    EXPECT_TRUE(fileExists(groups + "/pad.vgrp"));
    answer = true;
    press(CatalogGUI::kRemove);
    EXPECT_FALSE(fileExists(groups + "/pad.vgrp"));
    EXPECT_FALSE(inPalette("com.kestro.groups.pad"));
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0"}));

    // The catalogue offers Lead in the version already there, so it is neither new nor upgradable
    // and the list has nothing to show.
    server.script("/catalog/0.9766/catalog.xml",
                  LoopbackReply::ok("<Catalog><CatalogEntry type=\"com.kestro.groups.lead\" version=\"1.0\"/></Catalog>"));
    press(CatalogGUI::kGetRemote);
    EXPECT_TRUE(messages.contains("Everything is up to date", kMessageInformation));
    server.script("/catalog/0.9766/catalog.xml", LoopbackReply::answering(500));
    press(CatalogGUI::kGetRemote);
    EXPECT_TRUE(messages.contains("HTTP status 500", kMessageError));
    // A failed fetch leaves no trace of the earlier success: the status text is cleared and the
    // list stays empty.
    EXPECT_EQ(manager->GetStatusBar()->GetStatusText(0), "");
    EXPECT_EQ(manager->remoteList()->GetItemCount(), 0);

    // Closing hides; the command shows it again.
    manager->Close();
    pump(100);
    EXPECT_FALSE(manager->IsShown());
    EXPECT_EQ(window->groupManager(), manager);
}

// A group file deleted behind the library's back is removed from the list
// as one still there is, instead of failing every time.
TEST_F(GroupManagerOnDisplay, RemovingAGroupWhoseFileIsGoneDropsItsRow) {
    const struct {
        const char* what;
        bool deletedBefore;
    } cases[] = {{"still there", false}, {"deleted behind the library's back", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with Pad in place again, as the round before has removed it.
        std::ofstream(groups + "/pad.vgrp") << pad;
        Factory::get()->updateFactories();
        // The command shows or hides.
        if (!manager->IsShown())
            showManager();
        ASSERT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0", "Pad 1.0"}));
        // The file goes after the list was filled and without an update, so the library and the
        // row still believe in it when Remove is pressed.
        if (c.deletedBefore)
            std::filesystem::remove(groups + "/pad.vgrp");
        messages.shown.clear();
        questions.clear();
        clickRow(manager->localList(), 1);
        press(CatalogGUI::kRemove);
        EXPECT_EQ(questions, (std::vector<std::string>{"Delete this group?: Pad|Confirm"}));
        // The text after the check is evaluated only when the check fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().first;
        EXPECT_FALSE(fileExists(groups + "/pad.vgrp"));
        EXPECT_FALSE(inPalette("com.kestro.groups.pad"));
        EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0"}));
        // The library's own catalogue must have dropped the entry too, otherwise the next refresh
        // could bring the row back.
        ASSERT_EQ(GroupFactory::get()->catalog().size(), 1u);
        EXPECT_EQ(GroupFactory::get()->catalog()[0].name, "Lead");
    }
}

// An update that reads a touched file again puts its entry last without a
// change of the palette: a row must still delete the group it names.
TEST_F(GroupManagerOnDisplay, ARowDeletesTheGroupItShowsAfterTheLibraryMovedIt) {
    std::ofstream(groups + "/pad.vgrp") << pad;
    Factory::get()->updateFactories();
    showManager();
    ASSERT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0", "Pad 1.0"}));
    // An hour back is far beyond the precision of any file time, so the test need not wait for the
    // clock. The time is older than before and the file is still read again, so any change of the
    // time counts, not just a newer one.
    const auto touched = std::filesystem::last_write_time(groups + "/lead.vgrp") - std::chrono::hours(1);
    std::filesystem::last_write_time(groups + "/lead.vgrp", touched);
    Factory::get()->updateFactories();
    ASSERT_EQ(GroupFactory::get()->catalog().size(), 2u);
    // The catalogue is now Pad, Lead while row 0 still shows Lead. Taking the row number as an
    // index into the catalogue would delete Pad.
    ASSERT_EQ(GroupFactory::get()->catalog()[0].name, "Pad") << "the touched file is read again, last";
    clickRow(manager->localList(), 0);
    press(CatalogGUI::kRemove);
    EXPECT_EQ(questions, (std::vector<std::string>{"Delete this group?: Lead|Confirm"}));
    EXPECT_FALSE(fileExists(groups + "/lead.vgrp"));
    EXPECT_TRUE(fileExists(groups + "/pad.vgrp"));
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Pad 1.0"}));
    EXPECT_TRUE(inPalette("com.kestro.groups.pad"));
    EXPECT_FALSE(inPalette("com.kestro.groups.lead"));
}

// A catalogue in the ISO-8859-1 it declares, with one field in UTF-8 as
// the library's own cache writes them: each is shown as the text it is.
TEST_F(GroupManagerOnDisplay, CatalogueTextsInISO88591AreShownAsWritten) {
    // The last e of some words is written \x65 because a hex escape takes in every hex digit that
    // follows: \xE9 with a plain e after it would be read as one longer number.
    server.script("/catalog/0.9766/catalog.xml",
                  LoopbackReply::ok("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Catalog>"
                                    "<CatalogEntry type=\"t1\" name=\"Caf\xE9\" author=\"Jos\xE9\" email=\"j@x.org\" "
                                    "url=\"groups/cafe.vgrp\">Cr\xE8me br\xFBl\xE9\x65</CatalogEntry>"
                                    "<CatalogEntry type=\"t2\" name=\"Gr\xC3\xBC\xC3\x9F\x65\" url=\"groups/g.vgrp\"/>"
                                    "</Catalog>\n"));
    showManager();
    press(CatalogGUI::kGetRemote);
    // The list is compared in UTF-8. The single byte E9 becomes C3 A9, while the pair C3 BC,
    // already UTF-8, is kept as one letter and not converted a second time. Entries without a
    // version show 1.0.
    EXPECT_EQ(rows(manager->remoteList()),
              (std::vector<std::string>{"Caf\xC3\xA9 1.0", "Gr\xC3\xBC\xC3\x9F\x65 1.0"}));
    clickRow(manager->remoteList(), 0);
    EXPECT_EQ(std::string(manager->description()->GetLabel().utf8_str()),
              "Caf\xC3\xA9\nBy Jos\xC3\xA9 <j@x.org>\n\nCr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65");
}

// The file a download makes is one the library's scan finds again: the
// name of the address without its query or fragment, ending in .vgrp.
TEST_F(GroupManagerOnDisplay, ADownloadIsStoredUnderANameTheLibraryScans) {
    // The query is part of the request but not of the stored name; the fragment is in neither,
    // since it is not sent to a server. A name that does not end in .vgrp gets it added, so
    // get.php becomes get.php.vgrp.
    const struct {
        const char* url;
        const char* served;  // the path the server is asked for
        const char* stored;
    } cases[] = {
        {"groups/a.vgrp", "/catalog/0.9766/groups/a.vgrp", "a.vgrp"},
        {"groups/b.vgrp?v=2", "/catalog/0.9766/groups/b.vgrp?v=2", "b.vgrp"},
        {"groups/c.vgrp#top", "/catalog/0.9766/groups/c.vgrp", "c.vgrp"},
        {"groups/get.php?id=7", "/catalog/0.9766/groups/get.php?id=7", "get.php.vgrp"},
        {"groups/plain", "/catalog/0.9766/groups/plain", "plain.vgrp"},
    };
    std::string text = "<Catalog>";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string type = "com.kestro.groups.t" + std::to_string(i);
        text += "<CatalogEntry type=\"" + type + "\" name=\"T" + std::to_string(i) + "\" url=\"" + cases[i].url +
                "\"/>";
        const std::string attributes = " displayName=\"T" + std::to_string(i) + "\" type=\"" + type + "\"";
        // Each reply is a group of its own type, so the palette can tell afterwards which of the
        // stored files was found.
        server.script(cases[i].served, LoopbackReply::ok(groupFile(attributes)));
    }
    server.script("/catalog/0.9766/catalog.xml", LoopbackReply::ok(text + "</Catalog>"));
    showManager();
    press(CatalogGUI::kGetRemote);
    ASSERT_EQ(manager->remoteList()->GetItemCount(), static_cast<int>(std::size(cases)));
    // The first click starts a new selection and the others add to it, so a single press downloads
    // them all.
    for (long row = 0; row < manager->remoteList()->GetItemCount(); ++row)
        clickRow(manager->remoteList(), row, row == 0 ? "" : "ctrl");
    press(CatalogGUI::kDownload);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().first;
    // The next update reads the folder again.
    Factory::get()->updateFactories();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        // Each file is fetched once although the walk starts again after a success, because a
        // stored entry is no longer in the list.
        EXPECT_EQ(requestsFor(cases[i].served), 1);
        EXPECT_TRUE(fileExists(groups + "/" + cases[i].stored));
        // This holds only if the stored name is one that the scan accepts; the file being there is
        // not enough.
        EXPECT_TRUE(inPalette("com.kestro.groups.t" + std::to_string(i)));
    }
}

TEST_F(GroupManagerOnDisplay, SetRemoteCatalogWritesTheAddressAndEmptyMeansTheDefault) {
    showManager();
    // This address is only stored. No request may go to it, and none to the loopback server, as
    // the last check shows.
    enteredUrl = "http://127.0.0.1:1/other/catalog.xml";
    press(CatalogGUI::kSetRemote);
    // The box offers the address in force before the change, not an empty field.
    EXPECT_EQ(shownUrl, server.url("/catalog/0.9766/catalog.xml"));
    std::string stored;
    ASSERT_TRUE(readConfigString("Catalog.URL", stored));
    EXPECT_EQ(stored, enteredUrl);
    enteredUrl.clear();
    press(CatalogGUI::kSetRemote);
    ASSERT_TRUE(readConfigString("Catalog.URL", stored));
    // The empty text is stored as such; the default is chosen when the address is asked for, not
    // written into the settings.
    EXPECT_EQ(stored, "");
    const std::string address = CatalogGUI::catalogAddress();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the address.
    EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    // The expected ending is 27 characters long, so the host in front of it is left out of the
    // comparison.
    EXPECT_EQ(address.substr(address.size() - 27), "/catalog/0.9766/catalog.xml");
    EXPECT_TRUE(server.targets().empty()) << "setting fetches nothing";
}

TEST_F(GroupManagerOnDisplay, NamesThatAreNoFilesFailAndASilentServerLetsGo) {
    // The last part of each address is empty, two dots or one dot, none of which can name a file
    // in the groups folder.
    server.script("/catalog/0.9766/catalog.xml",
                  LoopbackReply::ok("<Catalog><CatalogEntry type=\"a\" name=\"Slash\" url=\"groups/\"/>"
                                    "<CatalogEntry type=\"b\" name=\"Dots\" url=\"groups/..\"/>"
                                    "<CatalogEntry type=\"c\" name=\"Dot\" url=\"https://x.invalid/.\"/></Catalog>"));
    showManager();
    press(CatalogGUI::kGetRemote);
    ASSERT_EQ(manager->remoteList()->GetItemCount(), 3);
    clickRow(manager->remoteList(), 0);
    clickRow(manager->remoteList(), 1, "ctrl");
    clickRow(manager->remoteList(), 2, "ctrl");
    press(CatalogGUI::kDownload);
    EXPECT_EQ(manager->remoteList()->GetSelectedItemCount(), 3) << "every row failed and stays selected";
    // The names are refused before any request is made, not after the file has been fetched.
    EXPECT_EQ(requestsFor("/catalog/0.9766/groups/"), 0);
    EXPECT_EQ(requestsFor("/catalog/0.9766/groups/.."), 0);
    // Only the Lead file from the set-up is in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(groups), std::filesystem::directory_iterator()), 1);

    // A server that answers nothing ends the fetch with an error; the
    // window works on.
    LoopbackReply silent;
    silent.silent = true;
    // From here on the catalogue's address gets the silent reply in place of the one above.
    server.script("/catalog/0.9766/catalog.xml", silent);
    press(CatalogGUI::kGetRemote);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().second, kMessageError);
    // The three rows of the earlier catalogue are gone as well: a failed fetch does not leave old
    // entries to choose from.
    EXPECT_EQ(manager->remoteList()->GetItemCount(), 0);
    // The address box still opens and shows the configured address, which proves that the window
    // takes clicks after the failed fetch.
    enteredUrl = "http://127.0.0.1:1/x.xml";
    press(CatalogGUI::kSetRemote);
    EXPECT_EQ(shownUrl, server.url("/catalog/0.9766/catalog.xml"));
}

TEST_F(GroupManagerOnDisplay, OnlyTenThousandNewGroupsAreListed) {
    std::string many = "<Catalog><CatalogEntry type=\"com.kestro.groups.lead\" name=\"Lead\" version=\"1.5\"/>";
    // The loop includes 10000 itself and so makes 10001 new entries, n0 to n10000, one more than
    // is listed.
    for (int i = 0; i <= 10000; ++i)
        many += "<CatalogEntry type=\"t" + std::to_string(i) + "\" name=\"n" + std::to_string(i) + "\"/>";
    server.script("/catalog/0.9766/catalog.xml", LoopbackReply::ok(many + "</Catalog>"));
    showManager();
    press(CatalogGUI::kGetRemote);
    // The limit counts new entries only: the upgradable Lead comes on top of the 10000.
    EXPECT_EQ(manager->remoteList()->GetItemCount(), 10001);
    EXPECT_EQ(manager->newEntries().size(), 10000u);
    EXPECT_EQ(manager->remoteList()->GetItemText(0), "Lead");
    // The row's data equals kUpgradableBase exactly, as Lead is the first of the upgradable
    // entries.
    EXPECT_EQ(manager->remoteList()->GetItemData(0), static_cast<wxUIntPtr>(CatalogGUI::kUpgradableBase));
    // Lead takes row 0, so n0 is in row 1 and n9999 in row 10000; n10000 is the one left out.
    EXPECT_EQ(manager->remoteList()->GetItemText(10000), "n9999");
    clickRow(manager->remoteList(), 0);
    EXPECT_TRUE(manager->button(CatalogGUI::kUpgrade)->IsEnabled()) << "row 0 is the upgradable Lead";
    EXPECT_FALSE(manager->button(CatalogGUI::kDownload)->IsEnabled());
    EXPECT_EQ(std::string(manager->description()->GetLabel().utf8_str()).substr(0, 5), "Lead\n");
}

TEST_F(GroupManagerOnDisplay, ASavedGroupJoinsTheLibraryAtOnce) {
    const std::string path = groups + "/Kit.vgrp";
    MainWindowDialogs dialogs;
    // Picks Kit.vgrp in the scanned folder as if the user had chosen it. The path is captured by
    // value, so the function does not depend on the local variable.
    dialogs.chooseFile = [path](wxWindow*, bool, const std::string&, const std::string&, std::string& chosen) {
        chosen = path;
        return true;
    };
    dialogs.askYesNo = [](wxWindow*, const std::string&, const std::string&) { return false; };
    setMainWindowDialogsForTests(dialogs);
    ASSERT_TRUE(saveGroupFile(*window, top()));
    // The type ends in the name of the file, Kit. The test makes no update of its own, so the save
    // must have told the library.
    EXPECT_TRUE(inPalette("com.kestro.groups.Kit"));
    // The manager was not opened in this test, yet its list already has the new group, after the
    // one known before.
    EXPECT_EQ(rows(manager->localList()), (std::vector<std::string>{"Lead 1.0", "Kit 1.0"}));
    Catalog cached;
    CatalogSerializer::load(user + "/groups.cache", cached, false);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[1].url, path);
}

// The group file dialog opens on the user's groups folder, which the
// library scans, whatever Application.baseDir names.
TEST_F(GroupManagerOnDisplay, TheGroupFileDialogOpensOnTheUsersGroupsFolder) {
    // This base folder has a groups folder of its own, so a dialog that followed the setting would
    // open there and the second case would fail.
    const std::string base = home / "base";
    std::filesystem::create_directories(base + "/groups");
    const struct {
        const char* what;
        std::string baseDir;
    } cases[] = {{"no base folder", ""}, {"a base folder with groups", base}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfigString("Application.baseDir", c.baseDir);
        // A value that is no folder tells a dialog that never opened from one that opened with an
        // empty path.
        std::string shownFolder = "none";
        MainWindowDialogs dialogs;
        // Returning false stands for a cancelled dialog, so nothing is written and the save
        // reports false.
        dialogs.chooseFile = [&shownFolder](wxWindow*, bool, const std::string& folder, const std::string&,
                                            std::string&) {
            shownFolder = folder;
            return false;
        };
        setMainWindowDialogsForTests(dialogs);
        EXPECT_FALSE(saveGroupFile(*window, top()));
        EXPECT_EQ(shownFolder, groups);
    }
    // The function still set refers to shownFolder of the last round, which no longer exists, so
    // it must be taken away here.
    setMainWindowDialogsForTests({});
}

TEST(GroupManagerAddresses, OnlyWebAddressesAreAbsolute) {
    const std::string base = "http://h/catalog/0.9766/";
    EXPECT_EQ(CatalogGUI::entryAddress(base, "groups/pad.vgrp"), base + "groups/pad.vgrp");
    EXPECT_EQ(CatalogGUI::entryAddress(base, "HTTPS://x/pad.vgrp"), "HTTPS://x/pad.vgrp");
    EXPECT_EQ(CatalogGUI::entryAddress(base, "http://x/pad.vgrp"), "http://x/pad.vgrp");
    EXPECT_EQ(CatalogGUI::entryAddress(base, "file:///x?u=http://y/pad.vgrp"), base + "file:///x?u=http://y/pad.vgrp");
}

} // namespace kestro::test::group_manager_test

namespace kestro::test::group_manager_test {

// The library's boxes as the toolkit draws them, over no files and some.
TEST(GroupLibraryBoxes, AScanShowsItsProgressWithAndWithoutFiles) {
    // The other tests of the library need no boxes; this one sets the maker that draws real ones,
    // which stays set for the whole process until it is cleared at the end.
    setProgressBoxMaker(&WxProgressBoxes::instance());
    TempFolder folder;
    std::ofstream(folder / "a.vgrp") << groupFile(R"( displayName="A")");
    // The empty set matters as a scan with nothing to count, where the box has no steps to show.
    for (const std::set<std::string>& paths : {std::set<std::string>{}, std::set<std::string>{folder / "a.vgrp"}}) {
        const Catalog found = CatalogSerializer::buildFromFiles(paths, true, false);
        EXPECT_EQ(found.size(), paths.size());
        pump(50);
    }
    std::unique_ptr<ProgressBox> box = WxProgressBoxes::instance().open("Progress", "Downloading: Pad", 100, 0, 0);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->update(0, ""));
    EXPECT_TRUE(box->update(50, ""));
    // The box was opened with a maximum of 100, so 250 is shown as 100 and the update still
    // returns true.
    EXPECT_TRUE(box->update(250, "")) << "values beyond the maximum are held at it";
    // The box is closed before its maker is taken away.
    box.reset();
    setProgressBoxMaker(nullptr);
}

} // namespace kestro::test::group_manager_test
