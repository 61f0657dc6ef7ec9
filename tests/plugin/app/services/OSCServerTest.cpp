/*
 * Exercises the OSC server from module registration to parameter changes, listener calls and its
 * UDP socket. Modules put into the parameter pool get addresses in the server's tree, and a
 * message sent to such an address ends in a parameter or a callback. Most tests push datagrams
 * through the receive structures on the test thread, so effects can be checked at once; a few send
 * real datagrams over loopback and poll for the result. Server, monitor, dispatch queue and pool
 * are single instances, so preferences must be written before the server is first asked for, and
 * the fixture releases all four after each test.
 */
#include "plugin/app/services/OSCServer.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/osc/OSCContainer.h"
#include "engine/osc/OSCPacketWriter.h"
#include "engine/osc/OSCReceiver.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/threads/MutexLocker.h"
#include "platform/net/UdpSocket.h"
#include "platform/prefs/Preferences.h"
#include "plugin/app/services/OSCMonitor.h"
#include "tests/fixtures/AllocationFailure.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RemotePaths.h"
#include "tests/fixtures/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace kestro {
namespace osc_server_test {

using test::ProbeModule;

// The ids start at 1 because parameterChanged() below counts ids above 0 only.
enum : std::int32_t { ValueId = 1, GainId = 2, WaveId = 3, TriggerId = 4, LabelId = 5 };

// A module with one parameter of each kind the handlers treat apart.
class ControlModule : public ProbeModule {
public:
    ControlModule() {
        // The range 0 to 10 is what the tests lean on: 11 is refused, and a normalised 0.5 becomes
        // 5.0.
        addParameter(std::make_unique<Parameter>(this, ValueId, "Value", GuiSlider, true, 0.0, 0.0, 10.0, 0.01,
                                                 "", 2));
        // With the decibel curve a message carries decibels while the parameter holds the linear
        // factor, so -6 arrives as 10^(-6/20), about 0.501.
        addParameter(std::make_unique<Parameter>(this, GainId, "Gain", GuiSlider, true, 1.0, 0.0, 10.0, 0.01,
                                                 "", 2, CurveDecibel));
        Parameter* wave = addParameter(std::make_unique<Parameter>(this, WaveId, "Wave", 0, GuiSlider, true,
                                                                   "", 0, 1));
        wave->addChoices({"Sine", "Saw"});
        Parameter* trigger = addParameter(std::make_unique<Parameter>(this, TriggerId, "Trigger", GuiSlider, true,
                                                                      0.0, 0.0, 1.0, 1.0, "", 0));
        // Strict makes a repeated equal value count as a change again, which
        // NormalisedInputAndStrictParameters checks against the plain Value parameter.
        trigger->setStrict(true);
        addParameter(std::make_unique<Parameter>(this, LabelId, "Label", "", GuiSlider, true));
    }
    void parameterChanged(std::int32_t id, Parameter* p) override {
        Vorbel::parameterChanged(id, p);
        if (id > 0)
            ++changes[id];
    }
    // Returns the value as the parameter holds it, so Gain reads as a linear factor and Wave as
    // the index of its choice. The id must be one of those added in the constructor.
    double value(std::int32_t id) {
        double v = 0.0;
        getParameter(id)->getValue(v);
        return v;
    }
    // Holds an entry only for ids that have changed, so comparing two whole maps also shows a
    // change of a parameter the test did not think of.
    std::map<std::int32_t, int> changes;
};

std::uint16_t freePort() {
    // Binding port 0 lets the system choose a free port. The probe ends with this function, so the
    // number is a good guess and no reservation; boundPortOf() deals with the case that it is
    // taken meanwhile.
    UdpSocket probe;
    probe.open();
    probe.bind(0, false);
    return probe.localPort();
}

using test::waitUntil;

std::vector<std::uint8_t> packet(const char* address, std::initializer_list<OSCSendArgument> args) {
    OSCPacketWriter w;
    w.writeMessage(address, std::span<const OSCSendArgument>(args.begin(), args.size()));
    // Two pointers select the vector's range constructor, so the bytes are copied out before the
    // writer goes. An empty argument list is allowed and gives a message without arguments.
    return {w.data(), w.data() + w.length()};
}

class OSCServerTest : public ::testing::Test {
protected:
    // The preferences are reset first so that no test sees another's settings, and the server is
    // switched on with a fresh port before anything calls OSCServer::instance(), which starts it
    // from these values.
    void SetUp() override {
        Preferences::resetForTests();
        writeConfigInt(kCfgOSCServer, 1);
        writeConfigInt(kCfgOSCServerPortPlugin, freePort());
        top = test::makeGroup(context, nullptr);
    }
    // The order matters. The pointers in modules are only good while top lives, so the sources
    // leave the pool before top is reset. The server is still there while the modules are
    // destroyed, and the pool they were registered with goes last.
    void TearDown() override {
        for (ControlModule* m : modules)
            ParameterPool::instance().removeSource(m);
        top.reset();
        OSCServer::release();
        OSCMonitor::release();
        MainDispatchQueue::release();
        ParameterPool::release();
    }

    template <typename Module = ControlModule>
    Module* add(const std::string& name, VorbelGroup* group = nullptr) {
        // The name is set before the module enters the pool, so it is registered under its final
        // address. The group owns the module; modules keeps a bare pointer for TearDown(), so a
        // module that dies inside a test must not be made here.
        auto* m = test::addModule<Module>(group ? *group : *top, context);
        m->setName(name);
        ParameterPool::instance().addSource(m);
        modules.push_back(m);
        return m;
    }

    // The port the receive thread bound, 0 when it never did. Another
    // program may take the probed port before the thread binds it: then the
    // thread ends, and a new port is tried.
    std::uint16_t boundPortOf(OSCServer& server) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Two outcomes end the wait, a bound port or a thread that has gone, so the port has
            // to be looked at again afterwards. Only a wait that runs out gives up at once.
            if (!waitUntil([&] { return server.boundPort() != 0 || !server.hasThread(); }))
                return 0;
            if (server.boundPort() != 0)
                return server.boundPort();
            // The new port must be in the preferences before restart(), which is relied on to read
            // it from there.
            writeConfigInt(kCfgOSCServerPortPlugin, freePort());
            server.restart();
        }
        return 0;
    }

    // Runs one datagram through the server's receive structures as its
    // thread would.
    void deliver(const std::vector<std::uint8_t>& datagram) {
        OSCServer& server = OSCServer::instance();
        // The server's own thread uses the same tree and receiver, so the lock is held from taking
        // the buffer until the message has been processed.
        MutexLocker lock(server.treeLock());
        OSCPacketBuffer* buffer = server.receiver()->takeBuffer();
        // A fatal assertion in a helper leaves only the helper. The calling test goes on with the
        // failure recorded, and its later expectations may fail as well.
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer->data.data(), datagram.data(), datagram.size());
        buffer->length = datagram.size();
        buffer->sender = UdpAddress{UdpAddress::kLoopback, 9000, true};
        server.receiver()->process(buffer);
    }

    test::FakeVorbelContext context;
    std::unique_ptr<VorbelGroup> top;
    std::vector<ControlModule*> modules;
};

TEST_F(OSCServerTest, ParametersAndMethodsOfModulesGetAddresses) {
    OSCServer& server = OSCServer::instance();
    ASSERT_TRUE(server.isRunning());
    ControlModule* gain = add("Gain 1");
    // The space and the # both become an underscore, so both names turn into Gain_1. The later
    // module gets a further number, which gives Gain_1_1.
    ControlModule* clash = add("Gain#1");
    std::string address;
    ASSERT_TRUE(server.getMethodAddress(gain->getUID(), "Value", address));
    EXPECT_EQ(address, "/Gain_1/Value");
    ASSERT_TRUE(server.getMethodAddress(clash->getUID(), "Value", address));
    EXPECT_EQ(address, "/Gain_1_1/Value");
    std::vector<std::string> names;
    server.getMethodNames(gain->getUID(), names);
    EXPECT_NE(std::find(names.begin(), names.end(), "name_set"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Wave"), names.end());
    std::string help;
    EXPECT_TRUE(server.getDocumentation("/", "mediapool_unload", help));
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the help text free to change.
    EXPECT_EQ(help.rfind("Unload a file from the MediaPool.", 0), 0u);
    EXPECT_FALSE(server.getDocumentation("/", "other", help));
}

TEST_F(OSCServerTest, SwitchedOnLaterItRegistersEverythingPooled) {
    // The server reads the switch when it is created, so it has to be off before instance(). The
    // module then enters the pool without getting an address.
    writeConfigInt(kCfgOSCServer, 0);
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Gain");
    EXPECT_FALSE(server.isRunning());
    std::string address;
    EXPECT_FALSE(server.getMethodAddress(m->getUID(), "Value", address));
    ASSERT_TRUE(server.start());
    // The module was pooled while the server was off. This call goes through the pool and catches
    // up, for the module's own methods such as name_set as well as for its parameters.
    server.registerAll();
    ASSERT_TRUE(server.getMethodAddress(m->getUID(), "Value", address));
    EXPECT_EQ(address, "/Gain/Value");
    std::vector<std::string> names;
    server.getMethodNames(m->getUID(), names);
    EXPECT_NE(std::find(names.begin(), names.end(), "name_set"), names.end());
    deliver(packet("/Gain/Value", {OSCSendArgument::ofInt(4)}));
    EXPECT_EQ(m->value(ValueId), 4.0);
}

TEST_F(OSCServerTest, ParameterMessagesFollowTheValueRules) {
    OSCServer::instance();
    ControlModule* m = add("Gain");
    // The rows run in order on one module, so a refused message shows as the value left by the row
    // before. 11 lies outside 0 to 10 and leaves 7. 120 decibels would be a factor of a million
    // and leaves the 0.501 of -6 decibels. Saw is choice 1, and the unknown Square leaves it
    // there.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        std::int32_t id;
        double expected;
    } cases[] = {
        {"float in range", packet("/Gain/Value", {OSCSendArgument::ofFloat(0.5f)}), ValueId, 0.5},
        {"int in range", packet("/Gain/Value", {OSCSendArgument::ofInt(7)}), ValueId, 7.0},
        {"outside the user range", packet("/Gain/Value", {OSCSendArgument::ofInt(11)}), ValueId, 7.0},
        {"decibels", packet("/Gain/Gain", {OSCSendArgument::ofFloat(-6.0f)}), GainId, std::pow(10.0, -0.3)},
        {"above the curve's limit", packet("/Gain/Gain", {OSCSendArgument::ofFloat(120.0f)}), GainId,
         std::pow(10.0, -0.3)},
        {"silence", packet("/Gain/Gain", {OSCSendArgument::ofFloat(-9999.5f)}), GainId, 0.0},
        {"a choice by name", packet("/Gain/Wave", {OSCSendArgument::ofText("Saw")}), WaveId, 1.0},
        {"an unknown choice", packet("/Gain/Wave", {OSCSendArgument::ofText("Square")}), WaveId, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(c.datagram);
        EXPECT_NEAR(m->value(c.id), c.expected, 1e-6);
    }
}

// Any peer can send NaN or an infinity as a float, or their names as a
// text: the parameter keeps its value and its module hears of no change.
TEST_F(OSCServerTest, NonFiniteValuesLeaveParametersAsTheyWere) {
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Gain");
    // Both parameters are moved off their defaults first, so a message that wrongly reset one
    // would be noticed as well.
    deliver(packet("/Gain/Value", {OSCSendArgument::ofFloat(3.0f)}));
    deliver(packet("/Gain/Gain", {OSCSendArgument::ofFloat(-6.0f)}));
    const double gain = m->value(GainId);
    // Taken after the two setup messages. A handler that reported a change but wrote the same
    // value back would pass the value checks and fail on this map.
    const std::map<std::int32_t, int> changes = m->changes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        bool normalised;
        std::vector<std::uint8_t> datagram;
    } cases[] = {
        {"NaN", false, packet("/Gain/Value", {OSCSendArgument::ofFloat(nan)})},
        {"NaN in decibels", false, packet("/Gain/Gain", {OSCSendArgument::ofFloat(nan)})},
        {"NaN normalised", true, packet("/Gain/Value", {OSCSendArgument::ofFloat(nan)})},
        {"infinity normalised", true, packet("/Gain/Value", {OSCSendArgument::ofFloat(inf)})},
        {"minus infinity normalised", true, packet("/Gain/Value", {OSCSendArgument::ofFloat(-inf)})},
        {"the text nan", false, packet("/Gain/Value", {OSCSendArgument::ofText("nan")})},
        {"the text -inf", false, packet("/Gain/Gain", {OSCSendArgument::ofText("-inf")})},
        {"the text inf", false, packet("/Gain/Value", {OSCSendArgument::ofText("inf")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting belongs to the server and not to the message, so it is set for every row and
        // switched off after the loop; the decibel messages further down rely on plain values.
        server.setNormalizeParameterValues(c.normalised);
        deliver(c.datagram);
        EXPECT_EQ(m->value(ValueId), 3.0);
        EXPECT_EQ(m->value(GainId), gain);
        EXPECT_EQ(m->changes, changes);
    }
    server.setNormalizeParameterValues(false);

    // What has a meaning keeps it: minus infinity decibels is silence, a
    // text parameter takes any text, a number parameter a number's text.
    deliver(packet("/Gain/Gain", {OSCSendArgument::ofFloat(-inf)}));
    EXPECT_EQ(m->value(GainId), 0.0);
    deliver(packet("/Gain/Label", {OSCSendArgument::ofText("nan")}));
    EXPECT_EQ(m->getParameter(LabelId)->getStringValue(), "nan");
    deliver(packet("/Gain/Value", {OSCSendArgument::ofText("2.5")}));
    EXPECT_EQ(m->value(ValueId), 2.5);
}

TEST_F(OSCServerTest, NormalisedInputAndStrictParameters) {
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Gain");
    server.setNormalizeParameterValues(true);
    deliver(packet("/Gain/Value", {OSCSendArgument::ofFloat(0.5f)}));
    // Half of the range 0 to 10 is 5.0.
    EXPECT_NEAR(m->value(ValueId), 5.0, 1e-9);
    server.setNormalizeParameterValues(false);

    deliver(packet("/Gain/Value", {OSCSendArgument::ofFloat(0.5f)}));
    deliver(packet("/Gain/Value", {OSCSendArgument::ofFloat(0.5f)}));
    deliver(packet("/Gain/Trigger", {OSCSendArgument::ofFloat(1.0f)}));
    deliver(packet("/Gain/Trigger", {OSCSendArgument::ofFloat(1.0f)}));
    // Value changed to 5.0 and then to 0.5, and the second 0.5 was no change, which makes 2.
    // Trigger got 1.0 twice and reports both because it is strict.
    EXPECT_EQ(m->changes[ValueId], 2);
    EXPECT_EQ(m->changes[TriggerId], 2);
}

TEST_F(OSCServerTest, PatternsReachEveryMatchingParameter) {
    OSCServer::instance();
    ControlModule* gain = add("Gain");
    ControlModule* offset = add("Offset");
    ControlModule* mixer = add("Mixer");
    // Each pattern uses another form: a list of names, a set of first letters followed by
    // anything, and a bare star for any module. Mixer fits only the last, so its Value stays 0
    // while its Trigger becomes 1.
    deliver(packet("/{Gain,Offset}/Value", {OSCSendArgument::ofInt(1)}));
    deliver(packet("/[GO]*/Label", {OSCSendArgument::ofText("x")}));
    deliver(packet("/*/Trigger", {OSCSendArgument::ofInt(1)}));
    for (ControlModule* m : {gain, offset}) {
        EXPECT_EQ(m->value(ValueId), 1.0);
        EXPECT_EQ(m->getParameter(LabelId)->getStringValue(), "x");
    }
    EXPECT_EQ(mixer->value(ValueId), 0.0);
    EXPECT_EQ(mixer->value(TriggerId), 1.0);
}

TEST_F(OSCServerTest, TheTreeFollowsRenamesAndRemovals) {
    OSCServer& server = OSCServer::instance();
    VorbelGroup* group = test::addGroup(*top, context);
    group->setName("Synth");
    ParameterPool::instance().addSource(group);
    ControlModule* filter = add("Filter", group);
    // The module was registered as Filter, so this rename has to move an existing container. The
    // address below is built from the new name and the group's.
    filter->setName("Lo Pass");
    std::string address;
    ASSERT_TRUE(server.getMethodAddress(filter->getUID(), "Value", address));
    EXPECT_EQ(address, "/Synth/Lo_Pass/Value");
    deliver(packet("/Synth/Lo_Pass/Value", {OSCSendArgument::ofInt(3)}));
    EXPECT_EQ(filter->value(ValueId), 3.0);

    // Two parameters of one module now have the same name. The one renamed last gives way and
    // becomes Value_1, so the address of the first stays valid.
    filter->getParameter(GainId)->setName("Value");
    std::vector<std::string> names;
    server.getMethodNames(filter->getUID(), names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Value_1"), names.end());
    ParameterPool::instance().removeParameter(filter->getParameter(GainId));
    // The list still holds Value_1 from the query before, which would spoil the check that it has
    // gone.
    names.clear();
    server.getMethodNames(filter->getUID(), names);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Value_1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Value"), names.end());

    // Only the group is removed here, yet the module inside it loses its address too, since the
    // whole branch goes.
    server.removeVorbel(group);
    EXPECT_FALSE(server.getMethodAddress(filter->getUID(), "Value", address));
    EXPECT_FALSE(OSCContainer::hasChild(server.root(), "Synth"));
}

// Counts what the network reaches once its destruction has begun: a method
// of its own and its parameters.
class HearingModule : public ControlModule {
public:
    void getOSCMethods(std::vector<std::string>& names) override {
        ControlModule::getOSCMethods(names);
        // The base class has listed its names first, so poke comes on top of them and the module
        // keeps its ordinary methods.
        names.emplace_back("poke");
    }
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override {
        // The address arrives in full, with group and module in front, so only its end is
        // compared. Everything else goes on to the base class, which keeps the ordinary methods
        // working.
        if (address.ends_with("/poke"))
            heard += dying ? 1 : 0;
        else
            ControlModule::handleOSCMessage(address, arguments);
    }
    void parameterChanged(std::int32_t id, Parameter* p) override {
        ControlModule::parameterChanged(id, p);
        heard += dying ? 1 : 0;
    }
    // False during normal life, so the messages a test sends beforehand are not counted.
    bool dying = false;
    // Static because the test reads it after the module has been destroyed.
    static inline int heard = 0;
};

// Its own destructor stands for the moment a message arrives on the
// receive thread while the module's own parts are being destroyed.
class DyingModule : public HearingModule {
public:
    // A destructor's body runs before the bases and members are destroyed, and virtual calls still
    // reach the overrides of HearingModule. A message that found the module in the tree would
    // therefore be counted instead of crashing. The flag is set before the callback for that
    // reason.
    ~DyingModule() override {
        dying = true;
        // Calling an empty std::function throws, so a module without a callback skips it.
        if (whileDying)
            whileDying(*this);
    }
    std::function<void(DyingModule&)> whileDying;
};

TEST_F(OSCServerTest, ModulesLeaveTheTreeBeforeTheirOwnPartsAreDestroyed) {
    OSCServer& server = OSCServer::instance();
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a nested group" : "in the top group");
        // Each round gets its own layout, because the end of the round destroys it. In the first
        // round this replaces the group made by SetUp().
        top = test::makeGroup(context, nullptr);
        VorbelGroup* group = top.get();
        if (nested) {
            group = test::addGroup(*top, context);
            group->setName("Synth");
            ParameterPool::instance().addGroup(group, true);
        }
        // Made without add(), since this module dies in the loop and TearDown() would otherwise
        // use a dangling pointer.
        auto* module = test::addModule<DyingModule>(*group, context);
        module->setName("Voice");
        ParameterPool::instance().addSource(module);
        const std::string at = nested ? "/Synth/Voice/" : "/Voice/";
        std::vector<std::string> reached;
        // Called from the module's destructor inside top.reset(). It captures locals of this round
        // by reference, which holds because the layout is closed before the round ends.
        module->whileDying = [&](DyingModule& dying) {
            deliver(packet((at + "poke").c_str(), {}));
            deliver(packet((at + "Value").c_str(), {OSCSendArgument::ofInt(5)}));
            std::string address;
            if (server.getMethodAddress(dying.getUID(), "poke", address))
                reached.push_back(address);
        };
        // Shows that the address works while the module lives. Without it, a wrong path would also
        // leave the count at 0 and the test would prove nothing.
        deliver(packet((at + "Value").c_str(), {OSCSendArgument::ofInt(4)}));
        ASSERT_EQ(module->value(ValueId), 4.0);
        HearingModule::heard = 0;
        // The layout closes, as a document's does.
        top.reset();
        // Neither the method nor the parameter was reached, and the address lookup found nothing,
        // so the module had left the tree before its own destructor began.
        EXPECT_EQ(HearingModule::heard, 0);
        EXPECT_EQ(reached, std::vector<std::string>{});
    }
}

// What the server window would hear.
class RecordingListener : public OSCServerListener {
public:
    void containerAdded(const std::string& parent, const std::string& uid, const std::string& name) override {
        lines.push_back("container+ " + parent + " " + uid + " " + name);
    }
    void methodAdded(const std::string& key, const std::string& name) override {
        // Adding a module announces its whole set of methods; keeping one of them is enough to see
        // that it came. Removals and renames are recorded without a filter.
        if (name == "Value")
            lines.push_back("method+ " + key + " " + name);
    }
    void containerRemoved(const std::string& uid) override { lines.push_back("container- " + uid); }
    void methodRemoved(const std::string& key, const std::string& name) override {
        lines.push_back("method- " + key + " " + name);
    }
    void containerRenamed(const std::string& uid, const std::string& name) override {
        lines.push_back("container~ " + uid + " " + name);
    }
    void methodRenamed(const std::string& key, const std::string& from, const std::string& to) override {
        lines.push_back("method~ " + key + " " + from + " " + to);
    }
    std::vector<std::string> lines;
};

TEST_F(OSCServerTest, ListenersHearEveryChangeOfTheTree) {
    OSCServer& server = OSCServer::instance();
    RecordingListener listener;
    server.addListener(&listener);
    VorbelGroup* group = test::addGroup(*top, context);
    group->setName("Synth");
    ParameterPool::instance().addSource(group);
    ControlModule* m = add("Osc", group);
    // Drops the lines from building the layout, so the expectation covers only the two renames and
    // the removal.
    listener.lines.clear();
    m->setName("Lfo");
    m->getParameter(LabelId)->setName("Text");
    server.removeVorbel(group);
    server.removeListener(&listener);
    // Removing the group took it out of the server's tree only. Both objects still belong to top,
    // so their ids can be read afterwards.
    const std::string g = group->getUID();
    const std::string u = m->getUID();
    // The inner container is told before the one around it. No method lines follow for the module,
    // so a listener has to drop a container's methods together with the container.
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"container~ " + u + " Lfo", "method~ " + u + " Label Text",
                                                       "container- " + u, "container- " + g}));
}

// Counts the renames it hears and any call while it is not registered.
class CountingListener : public OSCServerListener {
public:
    void containerAdded(const std::string&, const std::string&, const std::string&) override { note(); }
    void methodAdded(const std::string&, const std::string&) override { note(); }
    void containerRemoved(const std::string&) override { note(); }
    void methodRemoved(const std::string&, const std::string&) override { note(); }
    void containerRenamed(const std::string&, const std::string&) override { note(); }
    void methodRenamed(const std::string&, const std::string&, const std::string&) override {
        note();
        renames.fetch_add(1);
    }
    void note() {
        if (removed.load())
            callsWhileRemoved.fetch_add(1);
    }
    // The flags and counters are atomic because the editing thread calls the listener while the
    // test thread switches the flag and reads the counts.
    std::atomic<bool> removed{false};
    std::atomic<int> renames{0};
    std::atomic<int> callsWhileRemoved{0};
};

// Tree changes are told on the thread that makes them, here another
// thread than the one that registers and removes windows, while datagrams
// arrive on the receive thread.
TEST_F(OSCServerTest, ListenersComeAndGoWhileTheTreeChangesAndPacketsArrive) {
    constexpr int kRenames = 300;
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Osc");
    const std::uint16_t port = boundPortOf(server);
    ASSERT_NE(port, 0);
    CountingListener steady;
    // Registered before the editing thread starts and removed after it is joined, so it must hear
    // all 300 renames.
    server.addListener(&steady);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        UdpSocket socket;
        socket.open();
        const UdpAddress to{UdpAddress::kLoopback, port, true};
        for (int n = 1; n <= kRenames; ++n) {
            // Every round uses a new name, so each call is a real rename. The values sent are 0 to
            // 9 and lie within the parameter's range.
            m->getParameter(LabelId)->setName("Label" + std::to_string(n));
            const auto message = packet("/Osc/Value", {OSCSendArgument::ofInt(n % 10)});
            socket.sendTo(message.data(), message.size(), to);
        }
        done.store(true);
    });
    // They stay alive, so a call after removal is counted rather than
    // reaching freed memory.
    CountingListener windows[8];
    for (std::size_t i = 0; !done.load(); i = (i + 1) % std::size(windows)) {
        // The flag is cleared before the window is added and set only after removeListener() has
        // returned. A call still under way at that moment would find the flag set and be counted,
        // so the count stays 0 only if removal waits for running calls.
        windows[i].removed.store(false);
        server.addListener(&windows[i]);
        std::this_thread::yield();
        server.removeListener(&windows[i]);
        windows[i].removed.store(true);
    }
    // After the join no more tree changes come, so the count of renames is final when it is read.
    editor.join();
    server.removeListener(&steady);
    EXPECT_EQ(steady.renames.load(), kRenames);
    for (const CountingListener& w : windows)
        EXPECT_EQ(w.callsWhileRemoved.load(), 0);
    // The receive thread still answers. Datagrams sent while its socket
    // buffer was full were dropped, so the last one is sent until it lands.
    UdpSocket socket;
    ASSERT_TRUE(socket.open());
    // The editing thread sent whole numbers only, so a value of 7.5 can come from no other
    // datagram than this one.
    const auto last = packet("/Osc/Value", {OSCSendArgument::ofFloat(7.5f)});
    int sends = 0;
    EXPECT_TRUE(waitUntil([&] {
        // The first poll sends, and then every hundredth does, so the socket is not flooded again
        // while the thread catches up.
        if (sends++ % 100 == 0)
            socket.sendTo(last.data(), last.size(), UdpAddress{UdpAddress::kLoopback, port, true});
        return m->value(ValueId) == 7.5;
    }));
}

TEST_F(OSCServerTest, PathRegistrationsShareMethodsAndLeaveNoEmptyContainers) {
    OSCServer& server = OSCServer::instance();
    ControlModule* a = add("A");
    ControlModule* b = add("B");
    ASSERT_TRUE(server.addMethodAtPath("x/y/z", a));
    ASSERT_TRUE(server.addMethodAtPath("x/y/z", b));
    // The path has created its containers x and y on the way to the method z. This pointer is good
    // only until the last handler goes, because the empty containers are removed with it.
    OSCContainer* y = OSCContainer::findChild(OSCContainer::findChild(server.root(), "x"), "y");
    ASSERT_NE(y, nullptr);
    // Both registrations share one method with two handlers, so removing a leaves z in place for
    // b.
    EXPECT_EQ(y->methods().at("z").handlers.size(), 2u);
    server.removeMethodAtPath("x/y/z", a);
    EXPECT_EQ(y->methods().at("z").handlers.size(), 1u);
    server.removeMethodAtPath("x/y/z", b);
    EXPECT_FALSE(OSCContainer::hasChild(server.root(), "x"));
}

// Counts what reaches the path it listens at.
class PathListener : public OSCCallback {
public:
    // Lists no methods of its own, so the listener can be reached only through the paths it is
    // registered at.
    void getOSCMethods(std::vector<std::string>&) override {}
    bool getOSCMethodHelp(const std::string&, std::string&) override { return false; }
    void handleOSCMessage(const std::string&, const std::vector<OSCArgument>&) override { ++heard; }
    int heard = 0;
};

// A path may lie on a module's parameter, as an extractor listening to a
// parameter's address does. Renaming the module or the parameter moves the
// path's handler with them; removing the path (the extractor going away)
// must still remove it, or the next message calls a freed module.
TEST_F(OSCServerTest, APathIsRemovedWhereverARenameMovedIt) {
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Gain");
    PathListener onValue, onLabel, twice;
    ASSERT_TRUE(server.addMethodAtPath("Gain/Value", &onValue));
    ASSERT_TRUE(server.addMethodAtPath("Gain/Label", &onLabel));
    ASSERT_TRUE(server.addMethodAtPath("x/y", &twice));
    // The same callback is registered twice at one path on purpose. A message must still reach it
    // once, and a single removal must undo both.
    ASSERT_TRUE(server.addMethodAtPath("x/y", &twice));
    m->setName("Amp");
    m->getParameter(LabelId)->setName("Text");
    const auto messages = [&](int value) {
        deliver(packet("/Amp/Value", {OSCSendArgument::ofInt(value)}));
        // The text lives until the end of the full expression, and packet() has copied it into the
        // datagram by then.
        deliver(packet("/Amp/Text", {OSCSendArgument::ofText(std::to_string(value).c_str())}));
        deliver(packet("/x/y", {OSCSendArgument::ofInt(value)}));
    };
    messages(1);
    EXPECT_EQ(onValue.heard, 1);
    EXPECT_EQ(onLabel.heard, 1);
    EXPECT_EQ(twice.heard, 1);

    // The path is given as it was registered, although the method now answers at /Amp/Value. The
    // server has to find the handler where the rename took it.
    server.removeMethodAtPath("Gain/Value", &onValue);
    server.removeMethodAtPath("Gain/Label", &onLabel);
    server.removeMethodAtPath("x/y", &twice);
    messages(2);
    // The counts stay at 1 after the second set of messages, while the parameters below do show 2.
    // The messages arrived, and only the path handlers are gone.
    EXPECT_EQ(onValue.heard, 1);
    EXPECT_EQ(onLabel.heard, 1);
    EXPECT_EQ(twice.heard, 1);
    // The parameters keep their own handlers; the path's container goes.
    EXPECT_EQ(m->value(ValueId), 2.0);
    EXPECT_EQ(m->getParameter(LabelId)->getStringValue(), "2");
    EXPECT_FALSE(OSCContainer::hasChild(server.root(), "x"));
}

// A module taken out of its group has no parent any more when it leaves the
// pool; its going must take only its own handlers, never a free path on the
// root that bears the name of one of its methods or parameters, as an
// extractor listening at /monitor does.
TEST_F(OSCServerTest, AModuleOutOfItsGroupLeavesFreePathsOnTheRootAlone) {
    OSCServer& server = OSCServer::instance();
    // In the first two rows the module is destroyed while its method has the same name as the free
    // path. In the last one the parameter leaves the pool first, while the module is still alive.
    struct Case {
        const char* path;
        bool parameterOnly; // the module stays, its parameter leaves the pool
    } cases[] = {{"monitor", false}, {"name_set", false}, {"Value", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.parameterOnly ? " (parameter)" : " (module)"));
        PathListener extractor;
        // The path is taken on the root before the module comes, so it belongs to the extractor
        // alone.
        ASSERT_TRUE(server.addMethodAtPath(c.path, &extractor));
        // Made without add(), because the module is destroyed in this round and TearDown() must
        // not see it.
        auto* module = test::addModule<ControlModule>(*top, context);
        module->setName("Voice");
        ParameterPool::instance().addSource(module);
        // Ownership passes to taken, so the module lives on without a parent until the reset
        // below.
        std::unique_ptr<Vorbel> taken = top->removeChild(module->getUID(), false, true);
        ASSERT_EQ(taken.get(), module);
        ASSERT_EQ(module->getParentGroup(), nullptr);
        if (c.parameterOnly) {
            ParameterPool::instance().removeParameter(module->getParameter(ValueId));
            ParameterPool::instance().removeSource(module);
        }
        // From here on module points to a destroyed object. In the rows without parameterOnly this
        // destruction is also what takes it out of the pool.
        taken.reset();
        deliver(packet((std::string("/") + c.path).c_str(), {OSCSendArgument::ofInt(1)}));
        // The extractor still hears its path, so the module's going has not touched a handler with
        // the same name.
        EXPECT_EQ(extractor.heard, 1);
        EXPECT_FALSE(OSCContainer::hasChild(server.root(), "Voice"));
        server.removeMethodAtPath(c.path, &extractor);
        EXPECT_FALSE(server.root()->hasMethod(c.path));
    }
}

TEST_F(OSCServerTest, MediaPoolPathsMustLieInTheProductFolders) {
    OSCServer::instance();
    OSCMonitor::instance().setEnabled(true);
    test::LogCapture log;
    std::string base;
    getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base);
    const std::string inside = base + "/Kestro/Vorbel/media/a.wav";
    deliver(packet("/mediapool_load", {OSCSendArgument::ofText("/etc/passwd")}));
    // This path begins with the allowed folder, but its two steps upwards lead back to the base
    // folder and out of Kestro/Vorbel. Comparing the beginning alone would let it pass.
    deliver(packet("/mediapool_load", {OSCSendArgument::ofText((base + "/Kestro/Vorbel/../../x.wav").c_str())}));
    // An integer where a path is expected has to be survived as well.
    deliver(packet("/mediapool_unload", {OSCSendArgument::ofInt(7)}));
    deliver(packet("/mediapool_load", {OSCSendArgument::ofText(inside.c_str())}));
    EXPECT_EQ(log.count("mediapool_load refused the path /etc/passwd: only absolute paths inside the Kestro/Vorbel folders are used"), 1u);
    EXPECT_TRUE(MainDispatchQueue::exists());
}

// A message of one string argument of any length up to a datagram's.
std::vector<std::uint8_t> textMessage(const std::string& address, const std::string& text) {
    std::vector<std::uint8_t> out;
    auto put = [&out](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        // Fills with zeros up to the next multiple of four and always adds at least one as the
        // terminator: 2 characters get 2 zeros, 3 get 1, and 4 get 4 more. The part before is
        // already aligned, so the length of s alone decides.
        out.resize(out.size() + 4 - s.size() % 4, 0);
    };
    put(address);
    // The type list of an OSC message begins with a comma; a single s announces one string.
    put(",s");
    put(text);
    return out;
}

TEST_F(OSCServerTest, MediaPoolPathsAreCheckedAsTheRequestCarriesThem) {
    OSCServer::instance();
    std::string base;
    getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base);
    const std::string inside = base + "/Kestro/Vorbel/media/a.wav";
    const std::size_t room = MainDispatchRequest::kPathSize - 2;
    deliver(textMessage("/mediapool_load", test::pathCutOutside(room, inside)));
    // The queue comes into being with the first request and TearDown() releases it, so its absence
    // shows that nothing was passed on for this path. The accepted path that follows creates it.
    EXPECT_FALSE(MainDispatchQueue::exists());
    deliver(textMessage("/mediapool_load", test::pathOfLength(room, inside)));
    EXPECT_TRUE(MainDispatchQueue::exists());
}

TEST_F(OSCServerTest, TheReceiveThreadAnswersOnLoopback) {
    OSCServer& server = OSCServer::instance();
    ControlModule* m = add("Gain");
    ASSERT_TRUE(server.hasThread());
    const std::uint16_t port = boundPortOf(server);
    ASSERT_NE(port, 0);
    UdpSocket sender;
    ASSERT_TRUE(sender.open());
    const UdpAddress to{UdpAddress::kLoopback, port, true};
    // Neither block is a valid message: the first has a length that is no multiple of four, and
    // the second is a long run of zeros. The thread has to get past both to reach the good message
    // sent after them.
    const std::vector<std::uint8_t> junk[] = {std::vector<std::uint8_t>(10, 1), std::vector<std::uint8_t>(12000, 0)};
    for (const auto& d : junk)
        sender.sendTo(d.data(), d.size(), to);
    const auto message = packet("/Gain/Value", {OSCSendArgument::ofFloat(2.5f)});
    sender.sendTo(message.data(), message.size(), to);
    // The thread handles datagrams in arrival order: wait for the last one.
    EXPECT_TRUE(waitUntil([&] { return m->value(ValueId) == 2.5; }));
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Stopping gives up the receive structures, so deliver() cannot be used after this point.
    EXPECT_EQ(server.receiver(), nullptr);
}

// The local address of the UDP socket bound to port, as /proc/net/udp
// shows it ("0100007F" for 127.0.0.1); empty when none is found.
std::string boundAddressOf(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    char wanted[8];
    // The table shows ports as four hexadecimal digits, so port 9000 is looked for as :2328.
    // Colon, digits and terminator take 6 of the 8 bytes.
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        // The size check keeps the start position from wrapping below zero. The heading line
        // passes through as well, but its second word does not end in the port.
        if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            return local.substr(0, local.size() - 5);
    }
    return {};
}

TEST_F(OSCServerTest, TheSocketBindsLoopbackUnlessEveryInterfaceIsAskedFor) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        // Written before instance(), which reads it. The release at the end of the round makes the
        // next round create a new server with the other setting.
        writeConfigInt(kCfgOSCServerAllInterfaces, all ? 1 : 0);
        test::LogCapture log;
        OSCServer& server = OSCServer::instance();
        const std::uint16_t port = boundPortOf(server);
        ASSERT_NE(port, 0);
        EXPECT_EQ(boundAddressOf(port), all ? "00000000" : "0100007F");
        char line[64];
        std::snprintf(line, sizeof line, "OSCServer receives on every interface, port %d", static_cast<int>(port));
        EXPECT_EQ(log.contains(line), all);
        OSCServer::release();
    }
}

TEST_F(OSCServerTest, APortInUseLeavesNoThreadToWaitFor) {
    UdpSocket taken;
    ASSERT_TRUE(taken.open());
    // This socket stays open to the end of the test, so the port remains taken while the server's
    // thread tries to bind it.
    ASSERT_TRUE(taken.bind(0, false));
    writeConfigInt(kCfgOSCServerPortPlugin, taken.localPort());
    test::LogCapture log;
    OSCServer& server = OSCServer::instance();
    // The thread finds out about the port by itself and ends a little later, so its end has to be
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return !server.hasThread(); }));
    EXPECT_TRUE(log.contains("OSCThread died"));
    // Stopping must also work when the thread has already ended, and must not hang on it.
    server.stop();
    EXPECT_FALSE(server.isRunning());
}

TEST_F(OSCServerTest, PortsOutsideTheRangeAreRefused) {
    // Cut to 16 bits, 70000 would become 4464, a valid port that nobody asked for. The whole
    // number is therefore checked, and no thread is started for it.
    writeConfigInt(kCfgOSCServerPortPlugin, 70000);
    test::LogCapture log;
    OSCServer& server = OSCServer::instance();
    EXPECT_FALSE(server.hasThread());
    EXPECT_TRUE(log.containsError("OSCServer: port 70000 refused, it must lie in 1..65535"));
}

TEST_F(OSCServerTest, WithoutReceiveStructuresTheServerStaysStopped) {
    if (!test::AllocationFailure::available())
        GTEST_SKIP() << "allocation failure injection unavailable";
    test::LogCapture log;
    {
        // The failure is confined to this block, so the log and the checks after it can allocate
        // again.
        test::AllocationFailure fail(100000);
        OSCServer::instance();
    }
    EXPECT_TRUE(log.containsError("OSCInitReceive returned FALSE!"));
    // The instance exists although its setup failed. Asking for it again neither starts it nor
    // builds a tree.
    EXPECT_FALSE(OSCServer::instance().isRunning());
    EXPECT_EQ(OSCServer::instance().root(), nullptr);
}

TEST_F(OSCServerTest, MonitorLinesOfIncomingAndNonProcessedMessages) {
    OSCServer::instance();
    add("Mixer");
    OSCMonitor& monitor = OSCMonitor::instance();
    struct View : OSCMonitorView {
        void clearPane(Pane p) override { text[p].clear(); }
        void appendToPane(Pane p, const std::string& t) override { text[p] += t; }
        void setMonitoringTicked(bool) override {}
        std::string text[3];
    } view;
    monitor.addView(&view);
    // Sent while monitoring is off, so it changes the parameter but must not appear in the
    // expected lines.
    deliver(packet("/Mixer/Value", {OSCSendArgument::ofFloat(0.25f)}));
    monitor.setEnabled(true);
    deliver(packet("/Mixer/Value", {OSCSendArgument::ofFloat(0.25f)}));
    deliver(packet("/Mixer/Value", {}));
    // No handler has this address, so the line goes to the pane of unprocessed messages and not to
    // the incoming one.
    deliver(packet("/Nowhere", {OSCSendArgument::ofInt(3)}));
    monitor.OnIdle(16);
    // A float is shown with six decimals and an integer as it is. A message without arguments
    // still gets a line, with a remark in place of the value.
    EXPECT_EQ(view.text[OSCMonitorView::Incoming],
              "127.0.0.1 : /Mixer/Value 0.250000\n127.0.0.1 : /Mixer/Value no args?!\n");
    EXPECT_EQ(view.text[OSCMonitorView::NonProcessed], "127.0.0.1 : /Nowhere 3\n");
    monitor.removeView(&view);
}

} // namespace osc_server_test
} // namespace kestro
