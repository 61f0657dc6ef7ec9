// The OSC server, client and monitor windows on the display, driven with
// real clicks and keys (xdotool) on the services they show: the address
// tree following the server, the port and switches, the client's server
// list shared between windows, the monitor's panes and shared check box.
// Each test leaves a screenshot of its window in the working folder.

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/files/MessageBox.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/windows/OSCClientGUI.h"
#include "gui/windows/OSCGUI.h"
#include "gui/windows/OSCMonitorGUI.h"
#include "platform/net/UdpSocket.h"
#include "platform/prefs/Preferences.h"
#include "plugin/app/services/OSCClient.h"
#include "plugin/app/services/OSCMonitor.h"
#include "plugin/app/services/OSCServer.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {
namespace osc_windows_test {

using namespace gui_support;

// Gives each module one parameter named "Value", which appears in the address tree as a method
// under the module's container.
class ValueModule : public ProbeModule {
public:
    ValueModule() {
        addParameter(std::make_unique<Parameter>(this, 1, "Value", GuiSlider, true, 0.0, 0.0, 10.0, 0.01, "", 2));
    }
};

// Takes the place of the message box while a test runs: no dialog opens to wait for an answer, and
// the texts are kept in order so a test can compare them. The title is ignored.
class RecordingBox : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Binding to port 0 makes the system choose a free port, and the socket then tells which one it
// got. Nothing holds the port after the return; it was free when asked for.
std::uint16_t freePort() {
    UdpSocket probe;
    probe.open();
    probe.bind(0, false);
    return probe.localPort();
}

// Events run first so that the window is painted before it is grabbed. A failed assertion leaves
// this helper only; the calling test goes on.
void screenshot(wxWindow* window, const std::string& name) {
    pump(150);
    const wxImage image = grabWindow(window);
    ASSERT_TRUE(image.IsOk());
    // Beside the run's other files, not in the folder the test starts in.
    image.SaveFile(wxFileName::GetTempDir() + "/" + wxString::FromUTF8(name.c_str()), wxBITMAP_TYPE_PNG);
}

// Real clicks land on whatever is on top at that point of the display, so the window is raised and
// given time to appear before a test uses it. The caller destroys the frame.
template <typename Frame>
Frame* showAt(int x, int y) {
    auto* frame = new Frame(nullptr, wxPoint(x, y));
    frame->Move(x, y);
    frame->Show();
    frame->Raise();
    pump(300);
    return frame;
}

// Types text into a field after selecting what it holds.
void typeInto(wxTextCtrl* box, const std::string& text) {
    // The keys go to the window with the keyboard focus, so the top-level window gets it first and
    // the click then puts it in the field.
    focus(wxGetTopLevelParent(box));
    clickCentre(box);
    keys("ctrl+a BackSpace");
    // The single quotes keep texts such as "A;B" together as one argument, so the text itself must
    // not contain a single quote.
    xdo("type --delay 20 '" + text + "'");
    pump(150);
}

// Lists direct children only, in the order the tree shows them, so a comparison checks the sorting
// as well as the names.
std::vector<std::string> childTexts(wxTreeCtrl* tree, const wxTreeItemId& parent) {
    std::vector<std::string> texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie))
        texts.push_back(tree->GetItemText(c).utf8_string());
    return texts;
}

// Looks at direct children only and gives the first match. Without a match the item returned is
// invalid, and callers test it with IsOk.
wxTreeItemId childNamed(wxTreeCtrl* tree, const wxTreeItemId& parent, const std::string& name) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie))
        if (tree->GetItemText(c).utf8_string() == name)
            return c;
    return {};
}

void clickItem(wxTreeCtrl* tree, const wxTreeItemId& item) {
    // An item outside the visible part has no rectangle to click, so it is scrolled into view
    // first and events run before its place is asked for.
    tree->EnsureVisible(item);
    pump(60);
    wxRect rect;
    // The last argument asks for the rectangle of the text alone, so its middle is on the label
    // and not in the empty space beside it.
    ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
    clickAt(tree, rect.x + rect.width / 2, rect.y + rect.height / 2);
}

// Clicks 20 pixels from the row's left edge instead of in its middle, which keeps the click in the
// first columns however wide the row is.
void clickRow(wxListView* list, long row) {
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    clickAt(list, rect.x + 20, rect.y + rect.height / 2);
}

// Joins each row's text with the number stored on it, as in "Two#2". The number is the server's
// id, or -1 for a row that was never applied, so one comparison covers order, names and ids.
std::vector<std::string> rows(wxListView* list) {
    std::vector<std::string> texts;
    for (long r = 0; r < list->GetItemCount(); ++r)
        texts.push_back(list->GetItemText(r).utf8_string() + "#" + std::to_string(static_cast<long>(list->GetItemData(r))));
    return texts;
}

class OSCWindows : public ::testing::Test {
protected:
    // The preferences are reset before the values are written, or the reset would wipe them. Both
    // services start switched off, and the server gets a port that was free just now, so it does
    // not depend on a fixed port being available.
    void SetUp() override {
        Preferences::resetForTests();
        writeConfigInt(kCfgOSCServer, 0);
        writeConfigInt(kCfgOSCClient, 0);
        writeConfigInt(kCfgOSCServerPortPlugin, freePort());
        setMessageBox(&box);
        top = makeGroup(context, nullptr);
    }
    // The parameter pool was given raw pointers, so the modules leave it before the tree that owns
    // them is freed. The message box is unset while the recording one still exists, and the
    // services are released so the next test starts with new ones.
    void TearDown() override {
        for (Vorbel* m : pooled)
            ParameterPool::instance().removeSource(m);
        top.reset();
        setMessageBox(nullptr);
        OSCServer::release();
        OSCClient::release();
        OSCMonitor::release();
        MainDispatchQueue::release();
        ParameterPool::release();
        pump(50);
    }

    template <typename T>
    T* pool(T* module, const std::string& name) {
        // The name is set before the pool learns of the module, so the module is announced under
        // the name the test expects.
        module->setName(name);
        ParameterPool::instance().addSource(module);
        // New entries go to the front, so the teardown runs in reverse order and takes a module
        // out before the group that holds it.
        pooled.insert(pooled.begin(), module);
        return module;
    }

    FakeVorbelContext context;
    std::unique_ptr<VorbelGroup> top;
    std::vector<Vorbel*> pooled;
    RecordingBox box;
};

TEST_F(OSCWindows, ServerWindowFollowsTheServerItSwitches) {
    // The modules are pooled while the server is off, so the tree can get them only when the
    // switch is clicked. "Alpha" is added last but expected first among the containers, which
    // tells sorting by name from order of arrival.
    ValueModule* gain = pool(addModule<ValueModule>(*top, context), "Gain");
    VorbelGroup* group = pool(addGroup(*top, context), "Group_1");
    ValueModule* inner = pool(addModule<ValueModule>(*group, context), "Gain_1");
    pool(addModule<ValueModule>(*top, context), "Alpha");

    auto* window = showAt<OSCGUI>(100, 50);
    wxTreeCtrl* tree = window->tree();
    EXPECT_EQ(tree->GetChildrenCount(window->rootItem(), true), 0u) << "server off: only the root item";
    EXPECT_EQ(tree->GetItemText(window->rootItem()), "Address Space");

    clickCentre(window->enableBox());
    OSCServer& server = OSCServer::instance();
    ASSERT_TRUE(server.isRunning());
    // Starts at a value the switch does not write, so a read that changed nothing cannot pass for
    // a stored 1.
    std::int32_t stored = -1;
    EXPECT_TRUE(readConfigInt(kCfgOSCServer, stored));
    EXPECT_EQ(stored, 1);
    // Root methods first, then the containers sorted by name.
    EXPECT_EQ(childTexts(tree, window->rootItem()),
              (std::vector<std::string>{"mediapool_load", "mediapool_unload", "Alpha", "Gain", "Group_1"}));

    const wxTreeItemId groupItem = childNamed(tree, window->rootItem(), "Group_1");
    // Each level is expanded on the way down, because an item can be clicked only when its parents
    // are open.
    tree->Expand(groupItem);
    const wxTreeItemId innerItem = childNamed(tree, groupItem, "Gain_1");
    ASSERT_TRUE(innerItem.IsOk());
    tree->Expand(innerItem);
    clickItem(tree, childNamed(tree, innerItem, "Value"));
    // The address is the path of names from the root down: group, module, parameter.
    EXPECT_EQ(window->addressText(), "/Group_1/Gain_1/Value");
    std::string documentation;
    server.getDocumentation(inner->getUID(), "Value", documentation);
    EXPECT_EQ(window->infoText().utf8_string(), documentation);
    screenshot(window, "osc-server-window.png");

    clickCentre(window->copyButton());
    // The clipboard is shared with the whole display, so its text is compared only when it opens
    // and holds text.
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            EXPECT_EQ(data.GetText(), "/Group_1/Gain_1/Value");
        }
        wxTheClipboard->Close();
    }

    clickItem(tree, window->rootItem());
    EXPECT_EQ(window->addressText(), "/");
    EXPECT_EQ(window->infoText(), "");

    // Renames and removals reach the tree through the server.
    gain->setName("Volume");
    pump(50);
    EXPECT_EQ(childTexts(tree, window->rootItem()),
              (std::vector<std::string>{"mediapool_load", "mediapool_unload", "Alpha", "Volume", "Group_1"}));
    // A rename told on another thread (a received message renaming a
    // module) reaches the tree on the GUI thread.
    std::thread([window, uid = gain->getUID()] { window->containerRenamed(uid, "Loud"); }).join();
    pump(80);
    EXPECT_TRUE(childNamed(tree, window->rootItem(), "Loud").IsOk());
    // Only the window is told here, to put its item back in line with the name the module still
    // has.
    window->containerRenamed(gain->getUID(), "Volume");
    const std::size_t before = window->containerCount();
    server.removeVorbel(group);
    pump(50);
    EXPECT_FALSE(childNamed(tree, window->rootItem(), "Group_1").IsOk());
    // Two containers go, Group_1 and Gain_1 inside it. The equal counts and the missing method
    // item below show that the lookup tables gave up their entries along with the tree items.
    EXPECT_EQ(window->containerCount(), before - 2) << "the group and the module inside it";
    EXPECT_EQ(window->itemKeyCount(), window->containerCount());
    EXPECT_FALSE(window->hasMethodItem(inner->getUID(), "Value"));

    clickCentre(window->enableBox());
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(tree->GetChildrenCount(window->rootItem(), true), 0u);
    EXPECT_EQ(window->addressText(), "");
    EXPECT_TRUE(readConfigInt(kCfgOSCServer, stored));
    EXPECT_EQ(stored, 0);
    window->Destroy();
}

// The port field is tried with both ways of applying, the button and the Enter key. A refused text
// changes neither the stored port nor the field, so the user can correct what was typed.
TEST_F(OSCWindows, ServerPortIsTakenOnlyWhenItIsAPort) {
    auto* window = showAt<OSCGUI>(100, 50);
    clickCentre(window->enableBox());
    OSCServer& server = OSCServer::instance();
    ASSERT_TRUE(server.isRunning());
    std::int32_t configured = 0;
    readConfigInt(kCfgOSCServerPortPlugin, configured);
    const std::uint16_t wanted = freePort();
    // The order matters: the valid new port comes last, because the cases before it expect the
    // port from SetUp to be still stored.
    const struct {
        std::string text;
        bool viaEnter;
        std::int32_t expected;
    } cases[] = {
        {"12ab", false, configured},
        {"70000", false, configured}, // would wrap to 4464
        {"0", true, configured},
        {std::to_string(configured), false, configured},
        {std::to_string(wanted), true, wanted},
    };
    for (const auto& c : cases) {
        typeInto(window->portBox(), c.text);
        if (c.viaEnter)
            keys("Return");
        else
            clickCentre(window->applyButton());
        // Zero is no expected result, so a failed read shows up as a mismatch.
        std::int32_t now = 0;
        readConfigInt(kCfgOSCServerPortPlugin, now);
        EXPECT_EQ(now, c.expected) << c.text;
        EXPECT_EQ(window->portBox()->GetValue().utf8_string(), c.text) << "the box keeps what was typed";
    }
    EXPECT_EQ(server.boundPort(), wanted) << "restarted on the new port";

    clickCentre(window->normalizeBox());
    std::int32_t normalize = 0;
    EXPECT_TRUE(readConfigInt(kCfgOSCNormalizeParameterValuesIn, normalize));
    EXPECT_EQ(normalize, 1);
    window->Destroy();
}

// Two windows show one client. Servers the client knows appear in both, while rows that were added
// but not yet applied belong to the window they were made in.
TEST_F(OSCWindows, ClientWindowsShareTheServerList) {
    std::int32_t id = 0;
    OSCClient& client = OSCClient::instance();
    ASSERT_TRUE(client.addServer("One", "127.0.0.1", 9001, id));
    ASSERT_TRUE(client.addServer("Two", "127.0.0.1", 9002, id));
    auto* first = showAt<OSCClientGUI>(60, 40);
    auto* second = showAt<OSCClientGUI>(60, 420);
    EXPECT_EQ(rows(first->list()), (std::vector<std::string>{"Two#2", "One#1"})) << "descending ids";
    EXPECT_FALSE(first->applyButton()->IsEnabled());
    EXPECT_FALSE(first->deleteButton()->IsEnabled());

    // Each click adds a row with id -1 and selects it, so after two clicks the selection is row 3,
    // counted from zero. The client still has two servers.
    clickCentre(first->addButton());
    clickCentre(first->addButton());
    EXPECT_EQ(rows(first->list()),
              (std::vector<std::string>{"Two#2", "One#1", "New OSC Server#-1", "New OSC Server#-1"}));
    EXPECT_EQ(first->selectedRow(), 3);
    EXPECT_EQ(first->nameBox()->GetValue(), "New OSC Server");
    EXPECT_EQ(first->addressBox()->GetValue(), "127.0.0.1");
    EXPECT_EQ(first->portBox()->GetValue(), "5000");
    EXPECT_TRUE(first->applyButton()->IsEnabled());

    // Refused fields: a message under the name, nothing added, the fields kept.
    const struct {
        std::string name;
        std::string port;
        std::string address;
        std::string message;
    } refused[] = {
        {"New OSC Server", "5000x", "127.0.0.1", "New OSC Server\nPort is not a number"},
        {"New OSC Server", "70000", "127.0.0.1", "New OSC Server\nInvalid fields, cannot add OSC Server"},
        {"New OSC Server", "4294972296", "127.0.0.1", // 2^32 + 5000
         "New OSC Server\nInvalid fields, cannot add OSC Server"},
        {"New OSC Server", "5000", "no.such.host.invalid", "New OSC Server\nInvalid fields, cannot add OSC Server"},
        {"New OSC Server", "5000", "127.0.0.1;x", "New OSC Server\nInvalid fields, cannot add OSC Server"},
        {"A;B", "5000", "127.0.0.1", "A;B\nInvalid fields, cannot add OSC Server"},
    };
    for (const auto& r : refused) {
        // Emptied for each case, so the comparison demands exactly one message for this click and
        // not one left from the case before.
        box.texts.clear();
        // The name is typed only when it differs, which here happens just for the last case.
        if (first->nameBox()->GetValue().utf8_string() != r.name)
            typeInto(first->nameBox(), r.name);
        typeInto(first->portBox(), r.port);
        typeInto(first->addressBox(), r.address);
        clickCentre(first->applyButton());
        EXPECT_EQ(box.texts, std::vector<std::string>{r.message}) << r.port << " " << r.address;
        EXPECT_EQ(first->portBox()->GetValue().utf8_string(), r.port);
        std::vector<std::int32_t> ids;
        client.getServerIds(ids);
        EXPECT_EQ(ids.size(), 2u);
    }

    box.texts.clear();
    typeInto(first->nameBox(), "Dump");
    typeInto(first->addressBox(), "127.0.0.1");
    typeInto(first->portBox(), "5000");
    // Applying turns the selected row into server 3 in its place, at index 3 here, while the other
    // window adds it at its end, index 2. The unapplied row between them is why the two positions
    // differ.
    clickCentre(first->applyButton());
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(rows(first->list())[3], "Dump#3");
    EXPECT_EQ(rows(second->list()), (std::vector<std::string>{"Two#2", "One#1", "Dump#3"})) << "listed last";
    screenshot(first, "osc-client-window.png");

    // Renamed in the second window, shown in the first.
    clickRow(second->list(), 2);
    EXPECT_EQ(second->portBox()->GetValue(), "5000");
    typeInto(second->nameBox(), "Dumper");
    clickCentre(second->applyButton());
    EXPECT_EQ(rows(first->list())[3], "Dumper#3");

    // Deleted in the second window: gone from both.
    clickRow(second->list(), 2);
    clickCentre(second->deleteButton());
    EXPECT_EQ(rows(second->list()), (std::vector<std::string>{"Two#2", "One#1"}));
    EXPECT_EQ(rows(first->list()), (std::vector<std::string>{"Two#2", "One#1", "New OSC Server#-1"}));
    EXPECT_EQ(first->selectedRow(), -1) << "the row under the fields went";
    EXPECT_FALSE(first->applyButton()->IsEnabled());

    // A row never applied goes alone.
    clickRow(first->list(), 2);
    clickCentre(first->deleteButton());
    EXPECT_EQ(rows(first->list()), (std::vector<std::string>{"Two#2", "One#1"}));
    std::vector<std::int32_t> ids;
    client.getServerIds(ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2}));

    clickCentre(first->enableBox());
    EXPECT_TRUE(client.isEnabled());
    std::int32_t on = 0;
    EXPECT_TRUE(readConfigInt(kCfgOSCClient, on));
    EXPECT_EQ(on, 1);
    // The second click switches the client off again before the next box is tried.
    clickCentre(first->enableBox());
    EXPECT_FALSE(client.isEnabled());
    clickCentre(first->updateOnLoadBox());
    EXPECT_TRUE(readConfigInt(kCfgOSCUpdateOnLoad, on));
    EXPECT_EQ(on, 1);
    first->Destroy();
    second->Destroy();
}

TEST_F(OSCWindows, MonitorWindowsShareTheirBoxAndShowTheLines) {
    auto* first = showAt<OSCMonitorGUI>(60, 40);
    auto* second = showAt<OSCMonitorGUI>(600, 40);
    OSCMonitor& monitor = OSCMonitor::instance();
    monitor.addIncoming("127.0.0.1 : /Early 1");
    // The tick is called by hand because lines reach the windows on the monitor's idle call and
    // not when they are added.
    monitor.OnIdle(20);
    pump(50);
    EXPECT_EQ(first->pane(OSCMonitorView::Incoming)->GetValue(), "") << "monitoring starts off";

    clickCentre(first->enableBox());
    EXPECT_TRUE(monitor.isEnabled());
    EXPECT_TRUE(second->enableBox()->GetValue());
    // One line of each kind, each with its own text, so a line in the wrong pane is noticed. The
    // exact comparison below also shows that the line added while monitoring was off was dropped
    // and not merely delayed.
    monitor.addIncoming("127.0.0.1 : /Mixer/Gain_1/Gain 0.250000");
    monitor.addOutgoing("/Gain/Value 1.000000");
    monitor.addNonProcessed("127.0.0.1 : /Nowhere 3");
    monitor.OnIdle(20);
    pump(80);
    for (OSCMonitorGUI* window : {first, second}) {
        EXPECT_EQ(window->pane(OSCMonitorView::Incoming)->GetValue(), "127.0.0.1 : /Mixer/Gain_1/Gain 0.250000\n");
        EXPECT_EQ(window->pane(OSCMonitorView::Outgoing)->GetValue(), "/Gain/Value 1.000000\n");
        EXPECT_EQ(window->pane(OSCMonitorView::NonProcessed)->GetValue(), "127.0.0.1 : /Nowhere 3\n");
    }
    screenshot(first, "osc-monitor-window.png");

    // Switched off from the other window this time, so the box is shown to follow in both
    // directions.
    clickCentre(second->enableBox());
    EXPECT_FALSE(monitor.isEnabled());
    EXPECT_FALSE(first->enableBox()->GetValue());

    // The close box hides; the window keeps its lines.
    first->Close();
    pump(50);
    EXPECT_FALSE(first->IsShown());
    EXPECT_FALSE(first->IsBeingDeleted());
    // Closing only hid this window, so it has to be destroyed explicitly, like the one that was
    // never closed.
    first->Destroy();
    second->Destroy();
}

} // namespace osc_windows_test
} // namespace kestro::test
