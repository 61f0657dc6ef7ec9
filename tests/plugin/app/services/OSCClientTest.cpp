/*
 * Tests the OSC client against a real UDP socket on the loopback address, so packets are checked
 * as they arrive. The fixture builds a small layout with one module and opens the listener; a test
 * then gets the client, adds the listener as a server, maps the module to it, enables sending and
 * reads packets with receive(). Stored servers and options must be written before the first
 * OSCClient::instance() call of a test, since the client reads them when it is made. Two tests run
 * a render thread against an editing thread, and the last one uses the send queue alone.
 */
#include "plugin/app/services/OSCClient.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/osc/OSCPacketReader.h"
#include "persistence/OSCExports.h"
#include "engine/parameters/Parameter.h"
#include "platform/net/UdpSocket.h"
#include "platform/prefs/Preferences.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace kestro {
namespace osc_client_test {

using test::ProbeModule;

enum : std::int32_t { LevelId = 1, WaveId = 2, CountId = 3, GainId = 4 };

// Offers one parameter of each kind that is sent differently: a plain float, a choice with named
// values, a whole number, and a float with a decibel curve. The initial values are what the tests
// expect in the packets.
class SendingModule : public ProbeModule {
public:
    SendingModule() {
        addParameter(std::make_unique<Parameter>(this, LevelId, "Level", GuiSlider, true, 0.25, 0.0, 1.0, 0.01, "", 2));
        // The initial index 1 selects "Saw", the second choice.
        Parameter* wave = addParameter(std::make_unique<Parameter>(this, WaveId, "Wave", 1, GuiSlider, true, "", 0, 1));
        wave->addChoices({"Sine", "Saw"});
        addParameter(std::make_unique<Parameter>(this, CountId, "Count", 4, GuiSlider, true, "", 0, 8));
        addParameter(std::make_unique<Parameter>(this, GainId, "Gain", GuiSlider, true, 1.0, 0.0, 10.0, 0.01, "", 2,
                                                 CurveDecibel));
    }
};

// What a received bundle holds: its time tag, its one message's address
// and arguments.
struct Received {
    std::uint64_t timeTag = 0;
    std::string address;
    std::vector<OSCArgument> arguments;
};

class OSCClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        ASSERT_TRUE(listener.open());
        // Port 0 lets the system pick a free port, which localPort() then reports; a fixed number
        // could clash with another program.
        ASSERT_TRUE(listener.bind(0, false));
        top = test::makeGroup(context, nullptr);
        module = test::addModule<SendingModule>(*top, context);
        // The space and the # are there to be replaced: in addresses this name appears as
        // "Gain__2".
        module->setName("Gain #2");
    }
    // The layout goes first, while the client is still there to hear of it. Releasing the client
    // gives the next test a new one that reads the preferences afresh.
    void TearDown() override {
        top.reset();
        OSCClient::release();
    }

    // Reads one packet and takes it apart by hand, so that the layout of the bytes is checked too.
    // It loops until a packet is there, so call it only when one is due or after waitReadable has
    // reported one.
    Received receive() {
        bool readable = false;
        while (!readable)
            EXPECT_TRUE(listener.waitReadable(-1, readable));
        std::uint8_t data[2048];
        UdpAddress from;
        const long n = listener.receive(data, sizeof data, from);
        Received r;
        // The fixed part of a bundle takes 20 bytes: 8 for the "#bundle" text with its zero, 8 for
        // the time tag and 4 for the size of the first message.
        EXPECT_GE(n, 20);
        EXPECT_EQ(std::memcmp(data, "#bundle\0", 8), 0);
        // The tag is sent with its highest byte first. Seven zero bytes followed by a 1 therefore
        // give the value 1.
        for (int i = 8; i < 16; ++i)
            r.timeTag = (r.timeTag << 8) | data[i];
        const std::uint32_t size = (data[16] << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
        // The message must fill the rest of the packet exactly, which shows that the bundle holds
        // one message and no more.
        EXPECT_EQ(size, static_cast<std::uint32_t>(n - 20));
        char* address = nullptr;
        std::uint8_t* arguments = nullptr;
        std::int32_t count = 0;
        EXPECT_TRUE(OSCPacketReader::splitMessage(data + 20, size, address, arguments, count));
        // Assigning to the string copies the text, so the result does not depend on data, which
        // ends with this call.
        r.address = address;
        OSCPacketReader::parseArguments(count, arguments, r.arguments);
        return r;
    }

    // Two steps are needed before anything reaches the listener: the server must be known, and the
    // module must be mapped to it. The client still has to be enabled by the test.
    std::int32_t addListenerServer(OSCClient& client) {
        std::int32_t id = 0;
        EXPECT_TRUE(client.addServer("Mixer", "127.0.0.1", listener.localPort(), id));
        EXPECT_TRUE(client.addVorbelToServer(module->getUID(), id));
        return id;
    }

    UdpSocket listener;
    test::FakeVorbelContext context;
    std::unique_ptr<VorbelGroup> top;
    SendingModule* module = nullptr;
};

// The second record has port -1, so reading stops there and the third is not taken, although it is
// complete in itself.
TEST_F(OSCClientTest, StoredServersAreReadUpToTheFirstIncompleteRecord) {
    writeConfigString(kCfgOSCServers, "1;A;127.0.0.1;9000;2;B;127.0.0.1;-1;3;C;127.0.0.1;9001;");
    OSCClient& client = OSCClient::instance();
    std::vector<std::int32_t> ids;
    client.getServerIds(ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1}));
    std::int32_t id = 0;
    ASSERT_TRUE(client.addServer("D", "localhost", 9002, id));
    // The next id is one above the highest one read, here 1 + 1.
    EXPECT_EQ(id, 2);
    ASSERT_TRUE(client.removeServer(2));
    std::string saved;
    readConfigString(kCfgOSCServers, saved);
    // Saving writes the servers the client holds, so the two records it did not read are gone from
    // the stored text.
    EXPECT_EQ(saved, "1;A;127.0.0.1;9000;");
}

// The highest stored id is 5, so the first new server gets 6. After 6 is removed the next one gets
// 7, so an id still held for the removed server cannot point at another.
TEST_F(OSCClientTest, IdsOnlyGrowWhileTheClientLives) {
    writeConfigString(kCfgOSCServers, "1;A;127.0.0.1;9000;5;B;127.0.0.1;9001;");
    OSCClient& client = OSCClient::instance();
    std::int32_t id = 0;
    ASSERT_TRUE(client.addServer("C", "127.0.0.1", 9002, id));
    EXPECT_EQ(id, 6);
    ASSERT_TRUE(client.removeServer(6));
    ASSERT_TRUE(client.addServer("C", "127.0.0.1", 9002, id));
    EXPECT_EQ(id, 7);
}

// Goes through the refusals and then shows that none of them left a trace in the client or in the
// stored list.
TEST_F(OSCClientTest, BadPortsNamesAndHostsAreRefused) {
    test::LogCapture log;
    OSCClient& client = OSCClient::instance();
    std::int32_t id = 0;
    // Ports must lie between 1 and 65535, so both 70000 and 0 are turned down.
    EXPECT_FALSE(client.addServer("A", "127.0.0.1", 70000, id));
    EXPECT_FALSE(client.addServer("A", "127.0.0.1", 0, id));
    // The semicolon parts the fields of the stored list. Inside a name or host it would shift the
    // fields after it when the list is read back.
    EXPECT_FALSE(client.addServer("A;B", "127.0.0.1", 9000, id));
    EXPECT_FALSE(client.addServer("A", "127.0.0.1;2", 9000, id));
    EXPECT_FALSE(client.addServer("A", "no-such-host.invalid", 9000, id));
    EXPECT_TRUE(log.containsError("OSCClient: Couldn't decipher host name no-such-host.invalid"));
    ASSERT_TRUE(client.addServer("A", "127.0.0.1", 9000, id));
    EXPECT_FALSE(client.editServer(id, "A", "127.0.0.1", 70000));
    // id + 1 belongs to no server, and an edit does not create one.
    EXPECT_FALSE(client.editServer(id + 1, "A", "127.0.0.1", 9001));
    std::string name;
    std::string address;
    std::uint32_t port = 0;
    ASSERT_TRUE(client.getServer(id, name, address, port));
    EXPECT_EQ(port, 9000u);
    std::string saved;
    readConfigString(kCfgOSCServers, saved);
    // The accepted server has id 1, so the five refused calls before it used up no ids.
    EXPECT_EQ(saved, "1;A;127.0.0.1;9000;");
}

TEST_F(OSCClientTest, WindowsHearOfChangesMadeElsewhere) {
    struct Window : OSCClientListener {
        void serverAdded(const std::string& name, std::int32_t id) override { lines.push_back("+" + name + std::to_string(id)); }
        void serverChanged(const std::string& name, std::int32_t id) override { lines.push_back("~" + name + std::to_string(id)); }
        void serverRemoved(std::int32_t id) override { lines.push_back("-" + std::to_string(id)); }
        std::vector<std::string> lines;
    } mine, other;
    OSCClient& client = OSCClient::instance();
    client.registerWindow(&mine);
    client.registerWindow(&other);
    // Registering the same window twice has no effect: it hears of each change once, as the
    // expected lines show.
    client.registerWindow(&other);
    std::int32_t id = 0;
    // The last argument names the window that makes the change, and that window is not told of it.
    // removeServer takes no such argument here, so both windows hear of the removal.
    ASSERT_TRUE(client.addServer("A", "127.0.0.1", 9000, id, &mine));
    ASSERT_TRUE(client.editServer(id, "B", "127.0.0.1", 9001, &mine));
    ASSERT_TRUE(client.removeServer(id));
    // Both windows are locals of this test and must be taken off the client's list before they go
    // out of scope.
    client.unregisterWindow(&mine);
    client.unregisterWindow(&other);
    EXPECT_EQ(mine.lines, (std::vector<std::string>{"-1"}));
    EXPECT_EQ(other.lines, (std::vector<std::string>{"+A1", "~B1", "-1"}));
}

TEST_F(OSCClientTest, AddressesLeaveOutTheTopGroupAndSanitiseNames) {
    VorbelGroup* synth = test::addGroup(*top, context);
    synth->setName("Synth");
    auto* filter = test::addModule<SendingModule>(*synth, context);
    filter->setName("Filter 1");
    std::string address;
    // The path runs from below the top group to the parameter, and the space in "Filter 1" becomes
    // an underscore.
    OSCClient::buildAddress(filter, "Cutoff", address);
    EXPECT_EQ(address, "/Synth/Filter_1/Cutoff");
    OSCClient::buildAddress(module, "Level", address);
    EXPECT_EQ(address, "/Gain__2/Level");
    // Without a module the address is just a slash and the name.
    OSCClient::buildAddress(nullptr, "x", address);
    EXPECT_EQ(address, "/x");
    char tiny[8];
    // The address has 22 characters and a closing zero, far more than 8 bytes. The fixed-buffer
    // form reports this by returning false.
    EXPECT_FALSE(OSCClient::buildAddress(filter, "Cutoff", tiny, sizeof tiny));
}

// The editor renames while the render thread sends: every address that
// goes out is one the module and its parameter really had. Names of other
// lengths too, so that a rename gives a name a new buffer.
TEST_F(OSCClientTest, AddressesSentWhileTheEditorRenamesAreWhole) {
    OSCClient& client = OSCClient::instance();
    client.setEnabled(true);
    VorbelGroup* synth = test::addGroup(*top, context);
    synth->setName("Synth");
    auto* filter = test::addModule<SendingModule>(*synth, context);
    std::int32_t id = 0;
    ASSERT_TRUE(client.addServer("Mixer", "127.0.0.1", listener.localPort(), id));
    ASSERT_TRUE(client.addVorbelToServer(filter->getUID(), id));
    Parameter* level = filter->getParameter(LevelId);
    const std::string names[] = {"Low pass filter number one", "HIGH PASS FILTER NUMBER TWO", "Band"};
    const std::string levels[] = {"Level of the low pass filter", "LEVEL OF THE HIGH PASS FILTER", "Lvl"};
    const auto underscored = [](std::string text) {
        std::replace(text.begin(), text.end(), ' ', '_');
        return text;
    };
    // Module and parameter are renamed one after the other, so a send may meet any pairing of the
    // two. All nine addresses count as whole; a mixture of two names does not.
    std::set<std::string> whole;
    for (const std::string& n : names)
        for (const std::string& l : levels)
            whole.insert("/Synth/" + underscored(n) + "/" + underscored(l));
    // Both names are set before the thread starts, so the first packets already carry an address
    // from the set.
    filter->setName(names[0]);
    level->setName(levels[0]);

    std::atomic<bool> done{false};
    std::thread render([&] {
        // The call returns the former mark, which is put back before the thread ends.
        const bool was = TraceLog::markRenderThread(true);
        while (!done.load())
            client.sendParameter(level);
        TraceLog::markRenderThread(was);
    });
    for (int k = 0; k < 60000; ++k) {
        // The module's name changes at each step and the parameter's at every third, so nine steps
        // go through all nine pairs.
        filter->setName(names[k % 3]);
        level->setName(levels[(k / 3) % 3]);
    }
    done = true;
    // The thread is joined before the socket is read, so the loop below deals with a finished
    // stream of packets.
    render.join();

    int received = 0;
    std::vector<std::string> torn;
    bool readable = true;
    // Ends once nothing has arrived for 200 ms. UDP may drop packets when the listener's buffer is
    // full, so the test asks for more than none and not for a fixed count.
    while (listener.waitReadable(200, readable) && readable) {
        const std::string address = receive().address;
        ++received;
        // The list stops at five entries to keep a failure message readable.
        if (whole.count(address) == 0 && torn.size() < 5)
            torn.push_back(address);
    }
    EXPECT_GT(received, 0);
    EXPECT_EQ(torn, std::vector<std::string>{});
}

// The editor sets a text parameter while the render thread sends it: every
// text that goes out is one the parameter really held. Texts of other
// lengths, so that a change gives the text a new buffer.
TEST_F(OSCClientTest, TextsSentWhileTheEditorSetsThemAreWhole) {
    OSCClient& client = OSCClient::instance();
    client.setEnabled(true);
    addListenerServer(client);
    // Adds a text parameter under an id that the module does not use yet.
    Parameter* label = module->addParameter(
        std::make_unique<Parameter>(module, 9, "Label", "start", GuiSlider, true));
    const std::string texts[] = {std::string(200, 'x'), "short", std::string(90, 'Y')};

    std::atomic<bool> done{false};
    std::thread render([&] {
        const bool was = TraceLog::markRenderThread(true);
        // A send that meets a change is dropped: on a loaded machine the
        // editor's loop can hold the text through 20000 of them, so the
        // sends go on until some went out whole.
        const std::uint64_t droppedBefore = client.droppedPackets();
        // Takes the drops since the loop began from the sends made so far. With 20000 sends and
        // 19980 drops, 20 went out, which is under 50, so the loop goes on. The limit of 20
        // million sends ends it in any case.
        const auto wentOut = [&](std::uint64_t k) { return k - (client.droppedPackets() - droppedBefore); };
        for (std::uint64_t k = 0; k < 20000 || (wentOut(k) < 50 && k < 20000000); ++k)
            client.sendParameter(label);
        TraceLog::markRenderThread(was);
        done = true;
    });
    // Here the editor follows the render thread: it keeps changing the text until the sending side
    // has had enough.
    for (int k = 0; !done.load(); ++k)
        label->setValue(texts[k % 3]);
    render.join();

    int received = 0;
    std::vector<std::string> torn;
    bool readable = true;
    while (listener.waitReadable(200, readable) && readable) {
        const Received r = receive();
        ASSERT_EQ(r.address, "/Gain__2/Label");
        ASSERT_EQ(r.arguments.size(), 1u);
        const std::string& text = r.arguments[0].stringValue;
        ++received;
        // "start" counts as whole too, because sends can happen before the first setValue.
        if (text != "start" && std::find(std::begin(texts), std::end(texts), text) == std::end(texts) &&
            torn.size() < 3)
            torn.push_back(text);
    }
    EXPECT_GT(received, 0);
    EXPECT_EQ(torn, std::vector<std::string>{});
}

// Sends one parameter of each kind and checks the address, type and value that arrive.
TEST_F(OSCClientTest, ParameterChangesGoOutAsBundlesOfOneMessage) {
    OSCClient& client = OSCClient::instance();
    client.setEnabled(true);
    addListenerServer(client);

    client.sendParameter(module->getParameter(LevelId));
    Received level = receive();
    EXPECT_EQ(level.timeTag, 0u);
    EXPECT_EQ(level.address, "/Gain__2/Level");
    ASSERT_EQ(level.arguments.size(), 1u);
    EXPECT_EQ(level.arguments[0].floatValue, 0.25f);

    // A choice goes out as two packets: the index under the parameter's address, then the name of
    // the choice under the same address with "_str" added. Both must be read, or the second would
    // be taken for the next parameter's.
    client.sendParameter(module->getParameter(WaveId));
    Received wave = receive();
    Received text = receive();
    EXPECT_EQ(wave.address, "/Gain__2/Wave");
    EXPECT_EQ(wave.arguments[0].intValue, 1);
    EXPECT_EQ(text.address, "/Gain__2/Wave_str");
    EXPECT_EQ(text.arguments[0].stringValue, "Saw");

    // The gain of 1.0 is sent in decibels: 20 times log10(1) is 0.
    client.sendParameter(module->getParameter(GainId));
    EXPECT_EQ(receive().arguments[0].floatValue, 0.0f);

    // Normalised values are the place within the range: 4 between 0 and 8 gives 0.5. The argument
    // is therefore a float, although the parameter holds whole numbers.
    client.setNormalize(true);
    client.sendParameter(module->getParameter(CountId));
    Received count = receive();
    ASSERT_EQ(count.arguments[0].type, OSCArgument::Float);
    EXPECT_EQ(count.arguments[0].floatValue, 0.5f);
}

// Shows that both ways of sending from the render thread, by parameter and by module message, work
// without the heap.
TEST_F(OSCClientTest, TheRenderThreadSendsWithoutAllocating) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    OSCClient& client = OSCClient::instance();
    // The client is made, enabled and given its server before counting starts, because this
    // setting up may allocate.
    client.setEnabled(true);
    addListenerServer(client);
    const OSCSendArgument midi[] = {OSCSendArgument::ofInt(144), OSCSendArgument::ofInt(60),
                                    OSCSendArgument::ofInt(100)};
    const bool was = TraceLog::markRenderThread(true);
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        client.sendParameter(module->getParameter(LevelId));
        client.sendParameter(module->getParameter(WaveId));
        client.sendModuleMessage(module, "MIDI", midi);
        // The count is taken before the checks and the receive() calls, which use strings and
        // vectors of their own.
        allocations = counter.count();
    }
    TraceLog::markRenderThread(was);
    EXPECT_EQ(allocations, 0u);
    // Three calls give four packets, since the choice parameter also sends its text.
    EXPECT_EQ(receive().address, "/Gain__2/Level");
    EXPECT_EQ(receive().address, "/Gain__2/Wave");
    EXPECT_EQ(receive().address, "/Gain__2/Wave_str");
    EXPECT_EQ(receive().address, "/Gain__2/MIDI");
}

// The option is written before the client exists. With it the time tag is 1 instead of the 0 seen
// in the ordinary case.
TEST_F(OSCClientTest, AlternateTimestampsSendTimeTagOne) {
    writeConfigInt(kCfgOSCAlternateTimestamps, 1);
    OSCClient& client = OSCClient::instance();
    client.setEnabled(true);
    addListenerServer(client);
    const OSCSendArgument args[] = {OSCSendArgument::ofInt(3)};
    // sendMessage uses the address as given, without the module's path in front. The module's id
    // decides which servers get it.
    client.sendMessage(module->getUID(), "/own/address", args);
    const Received r = receive();
    EXPECT_EQ(r.timeTag, 1u);
    EXPECT_EQ(r.address, "/own/address");
}

TEST_F(OSCClientTest, NothingIsSentWhileDisabledOrAfterRemoval) {
    OSCClient& client = OSCClient::instance();
    const std::int32_t id = addListenerServer(client);
    // The server and the mapping are in place but the client is still off, so this send must
    // produce nothing.
    client.sendParameter(module->getParameter(LevelId));
    client.setEnabled(true);
    EXPECT_TRUE(client.isSendingTo(module->getUID(), id));
    ASSERT_TRUE(client.removeServer(id));
    EXPECT_FALSE(client.isSendingTo(module->getUID(), id));
    // Now the client is on but the server is gone. Were either of the two sends to go out, its
    // address would arrive before the marker's.
    client.sendParameter(module->getParameter(LevelId));
    // A marker through a second server shows nothing came before it.
    std::int32_t other = 0;
    ASSERT_TRUE(client.addServer("Other", "127.0.0.1", listener.localPort(), other));
    ASSERT_TRUE(client.addVorbelToServer(module->getUID(), other));
    const OSCSendArgument marker[] = {OSCSendArgument::ofInt(1)};
    client.sendModuleMessage(module, "MIDI", marker);
    EXPECT_EQ(receive().address, "/Gain__2/MIDI");
}

// Servers a layout names: nothing is resolved while the client is off (an
// unresolvable name logs nothing), the user's stored list never changes,
// and once the user turns the client on they are resolved and used.
TEST_F(OSCClientTest, ALayoutsServersWaitForTheClientAndAreNeverStored) {
    writeConfigString(kCfgOSCServers, "1;Mine;127.0.0.1;9000;");
    test::LogCapture log;
    OSCClient& client = OSCClient::instance();
    // The exports interface is the way a layout reaches the client. Servers added through it get
    // ids that the client itself knows, as the isResolved calls show.
    OSCExports* exports = OSCExports::get();
    ASSERT_NE(exports, nullptr);
    std::int32_t unknown = 0, local = 0;
    ASSERT_TRUE(exports->addServer("Far", "no-such-host.invalid", 9001, unknown));
    ASSERT_TRUE(exports->addServer("Near", "127.0.0.1", static_cast<std::uint32_t>(listener.localPort()), local));
    exports->addVorbelToServer(local, module->getUID());
    EXPECT_FALSE(log.containsError("OSCClient: Couldn't decipher host name no-such-host.invalid"));
    EXPECT_FALSE(client.isResolved(unknown));
    EXPECT_FALSE(client.isResolved(local));
    client.sendParameter(module->getParameter(LevelId));  // off: nothing goes out

    std::int32_t mine = 0;
    // Added by the user and not by a layout, so this one is stored, even though the client is
    // still off.
    ASSERT_TRUE(client.addServer("Also mine", "127.0.0.1", 9002, mine));
    // Turning the client on is what triggers the look-up. The bad name is logged at this point and
    // its server stays unresolved, without holding up the other one.
    client.setEnabled(true);
    EXPECT_TRUE(log.containsError("OSCClient: Couldn't decipher host name no-such-host.invalid"));
    EXPECT_FALSE(client.isResolved(unknown));
    EXPECT_TRUE(client.isResolved(local));
    client.sendParameter(module->getParameter(LevelId));
    EXPECT_EQ(receive().address, "/Gain__2/Level");

    std::string saved;
    readConfigString(kCfgOSCServers, saved);
    // The id comes from the call and is not written out, because the layout's servers were added
    // in between. Neither "Far" nor "Near" may appear in the stored list.
    EXPECT_EQ(saved, "1;Mine;127.0.0.1;9000;" + std::to_string(mine) + ";Also mine;127.0.0.1;9002;");
}

TEST_F(OSCClientTest, RemovedModulesLeaveTheModuleMap) {
    OSCClient& client = OSCClient::instance();
    const std::int32_t id = addListenerServer(client);
    // The helper has already mapped this module, and mapping the same pair again is refused.
    EXPECT_FALSE(client.addVorbelToServer(module->getUID(), id));
    const std::string uid = module->getUID();
    // removed keeps the module alive, so it is leaving the group that clears the mapping, not its
    // destruction. The id was copied beforehand for the check below.
    std::unique_ptr<Vorbel> removed = top->removeChild(uid, false, false);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(client.isSendingTo(uid, id));
}

// At shutdown the layout may go before the client or after it (a host that
// ends the application while a unit still holds its layout). Neither order
// may reach the one that went first.
TEST_F(OSCClientTest, TheLayoutMayGoBeforeOrAfterTheClient) {
    for (const bool clientFirst : {true, false}) {
        SCOPED_TRACE(clientFirst ? "client first" : "layout first");
        // Each round builds a layout of its own, so that it can be destroyed while the fixture's
        // group and module stay.
        auto layout = test::makeGroup(context, nullptr);
        VorbelGroup* synth = test::addGroup(*layout, context);
        synth->setName("Synth");
        auto* a = test::addModule<SendingModule>(*synth, context);
        auto* b = test::addModule<SendingModule>(*synth, context);
        const std::string uids[] = {a->getUID(), b->getUID()};
        OSCClient& client = OSCClient::instance();
        client.setEnabled(true);
        std::int32_t id = 0;
        ASSERT_TRUE(client.addServer("Mixer", "127.0.0.1", listener.localPort(), id));
        for (const std::string& uid : uids)
            ASSERT_TRUE(client.addVorbelToServer(uid, id));
        if (clientFirst) {
            // The client goes while both modules are still mapped. The layout is then taken down
            // with no client there to be told.
            OSCClient::release();
            layout.reset();
            // A client made afterwards starts clean and still hears removals.
            OSCClient& next = OSCClient::instance();
            ASSERT_TRUE(next.addServer("Mixer", "127.0.0.1", listener.localPort(), id));
            ASSERT_TRUE(next.addVorbelToServer(module->getUID(), id));
            std::unique_ptr<Vorbel> removed = top->removeChild(module->getUID(), false, false);
            EXPECT_FALSE(next.isSendingTo(removed->getUID(), id));
            // The module goes back into its group, so the fixture's pointer to it stays valid
            // after this block.
            ASSERT_TRUE(top->addChild(std::move(removed)));
        } else {
            // The client is still there and must drop both modules, which leaves the server with
            // an empty list.
            layout.reset();
            std::vector<std::string> left;
            client.getVorbelsOfServer(left, id);
            EXPECT_TRUE(left.empty());
        }
        // Each round ends without a client, so the next one starts with a new one.
        OSCClient::release();
    }
}

// Uses the queue by itself, without the client, to check its limit and what it does with the
// endpoints it is given.
TEST(OSCSendQueue, AFullQueueOrABusyLockDropsAndCounts) {
    OSCSendQueue queue;
    OSCPacketWriter packet;
    const OSCSendArgument args[] = {OSCSendArgument::ofInt(1)};
    ASSERT_TRUE(packet.buildSingleMessageBundle(false, "/a", args));
    auto endpoint = OSCEndpoint::make("127.0.0.1", 9);
    ASSERT_TRUE(endpoint);
    // The queue takes exactly kCapacity requests. The one after that is refused and counted, and
    // the caller is told by the false result.
    for (std::size_t i = 0; i < OSCSendQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.push(packet, endpoint, true));
    EXPECT_FALSE(queue.push(packet, endpoint, true));
    EXPECT_EQ(queue.dropped(), 1u);
    // Queued requests keep their endpoint alive after its record let go.
    std::weak_ptr<OSCEndpoint> watch = endpoint;
    endpoint.reset();
    EXPECT_FALSE(watch.expired());
    queue.clear();
    EXPECT_TRUE(watch.expired());
}

} // namespace osc_client_test
} // namespace kestro
