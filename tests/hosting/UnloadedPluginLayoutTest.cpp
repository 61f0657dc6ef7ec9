#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/factory/Generator.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "hosting/au/VorbelAU.h"
#include "hosting/sdk/VorbelPlug.h"
#include "hosting/vst2/VorbelVST.h"
#include "hosting/vst3/VorbelVST3.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/FakeSubFactory.h"
#include "tests/fixtures/LayoutFiles.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/au/AUFixtures.h"
#include "tests/hosting/sdk/SDKFixtures.h"
#include "tests/hosting/vst2/VST2Fixtures.h"
#include "tests/hosting/vst3/VST3Fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A layout moved to a machine where its hosted plug-in is listed by the
// cache but does not load: the module stays inactive, and the next save
// still holds the plug-in's cables, stored parameters and parameter links
// for the machine where it loads.

namespace kestro::unloaded_plugin_test {

// Two sample ports and one MIDI port each way. "com.kestro.Gain".
class EndModule : public test::ProbeModule {
public:
    EndModule() : ProbeModule(PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1, .midiOut = 1}) {
        typeId = "com.kestro.Gain";
        typeName = "Gain";
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the plug-in's element and the cables that must come back
// unchanged: its stored port counts (2 sample inputs, 3 sample outputs, the
// last one a latency output, 1 MIDI input), its open window, the plug-in
// parameters with their user ranges, locks and mutation factors, and cables
// on sample and MIDI ports both ways, the MIDI input after the sample inputs.
const char* const kKeptLines[] = {
    "\t\t\t<ChannelConfig numSampleIn=\"2\" numSampleOut=\"3\" numMidiIn=\"1\" numMidiOut=\"0\" numFreqIn=\"0\" "
    "numFreqOut=\"0\" numMagIn=\"0\" numMagOut=\"0\" numDiscIn=\"0\" numDiscOut=\"0\"/>\n",
    "\t\t\t<Gui state=\"normal\" hidden=\"false\" generic=\"true\">\n"
    "\t\t\t\t<Geometry x=\"100\" y=\"200\" w=\"300\" h=\"150\"/>\n"
    "\t\t\t</Gui>\n",
    "\t\t\t<Parameter id=\"0\" userMin=\"0.125\" userMax=\"0.875\" lockedForRandom=\"true\" "
    "mutationFactor=\"0.3\">0.25</Parameter>\n",
    "\t\t\t<Parameter id=\"1\" userMin=\"0\" userMax=\"1\" lockedForRandom=\"false\" "
    "mutationFactor=\"0.1\">0.75</Parameter>\n",
    "\t\t\t<Parameter id=\"17\" userMin=\"0.0\" userMax=\"1.00\" lockedForRandom=\"false\" "
    "mutationFactor=\"0\">0.30000001192092896</Parameter>\n",
    "\t\t<Link producerId=\"UID_501\" producerChannel=\"0\" listenerId=\"UID_502\" listenerChannel=\"1\"/>\n",
    "\t\t<Link producerId=\"UID_501\" producerChannel=\"2\" listenerId=\"UID_502\" listenerChannel=\"2\"/>\n",
    "\t\t<Link producerId=\"UID_502\" producerChannel=\"2\" listenerId=\"UID_501\" listenerChannel=\"0\"/>\n",
};

// Stored plug-in state (an Audio Unit's class info), kept as read.
constexpr char kKeptState[] = "\t\t\t<CustomData name=\"ClassInfo\">eJzLSM3JyQcABiwCFQ==</CustomData>\n";

// A parameter link between two of the plug-in's parameters.
constexpr char kKeptParameterLink[] =
    "\t<ParameterLink producerId=\"UID_502\" producerParamId=\"0\" listenerId=\"UID_502\" listenerParamId=\"1\"/>\n";

std::string layoutOf(const std::string& pluginType) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
        "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n"
        "\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\" displayName=\"Ends\" processingMode=\"process\"/>\n"
        "\t\t<Vorbel id=\"UID_502\" type=\"" +
        pluginType + "\" displayName=\"Moved\" processingMode=\"process\">\n";
    for (const char* line : kKeptLines)
        if (std::string(line).find("<Link") == std::string::npos)
            text += line;
    text += std::string("\t\t\t<CustomData name=\"curProg\">2</CustomData>\n") + kKeptState + "\t\t</Vorbel>\n";
    for (const char* line : kKeptLines)
        if (std::string(line).find("<Link") != std::string::npos)
            text += line;
    return text + "\t</VorbelGroup>\n" + kKeptParameterLink + "</BoardLayout>\n";
}

// The plain VST 2 fixture's type.
constexpr char kPlainType[] = "1447458865";

class UnloadedPluginLayoutTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<EndModule>));
    }
    void TearDown() override {
        ParameterPool::release();
        FactoryFixture::TearDown();
    }

    // The sub-factory of slot lists typeId and makes its modules with make.
    void provide(FactorySlot slot, const std::string& typeId, std::function<Vorbel*()> make) {
        Factory::setProvider(slot, {[typeId, make] {
                                        auto* f = new test::FakeSubFactory("plug-ins", nullptr);
                                        f->entries = {VorbelInfo(typeId, "Fixture", "Plug-ins\tFixture", "", false)};
                                        f->maker = [make](const std::string&) { return make(); };
                                        return static_cast<VorbelFactory*>(f);
                                    },
                                    {},
                                    {}});
    }

    std::unique_ptr<VorbelGroup> load(const std::string& text) {
        const std::string path = folder / "moved.vorbel";
        std::ofstream(path, std::ios::binary) << text;
        return test::loadLayoutFile(path, &engine, &windows);
    }
    // The fixture layout read with the VST 2 plug-in make gives behind its
    // type; the plug-in's module, which must have loaded, or null.
    VorbelVST* loadWith(std::function<Vorbel*()> make, std::unique_ptr<VorbelGroup>& top) {
        provide(FactorySlot::VST, kPlainType, std::move(make));
        buildFactory();
        top = load(layoutOf(kPlainType));
        auto* module = top ? dynamic_cast<VorbelVST*>(top->findChild("UID_502")) : nullptr;
        EXPECT_TRUE(module && module->isLoaded());
        return module && module->isLoaded() ? module : nullptr;
    }

    std::string save(VorbelGroup& group) {
        const std::string path = folder / "saved.vorbel";
        group.prepareSave();
        XMLSerializer serializer;
        EXPECT_TRUE(serializer.save(&group, path, &engine, false));
        return readFile(path);
    }

    test::FakeEngineContext engine;
    test::TempFolder folder;
    std::vector<Vorbel*> windows;
};

TEST_F(UnloadedPluginLayoutTest, APluginThatDoesNotLoadKeepsItsCablesAndParametersForTheNextSave) {
    struct Case {
        const char* what;
        FactorySlot slot;
        std::string typeId;
        std::function<Vorbel*()> make;
    };
    const auto vst2 = [](const char* fixture) {
        return [fixture] { return new VorbelVST("1447458868", "Fixture", "Vorbel Tests", test::vst2Fixture(fixture)); };
    };
    const auto vst3 = [](const char* bundle) {
        return [bundle] {
            return new VorbelVST3(test::kFixtureClass, "Fixture", "Vorbel Tests", test::vst3Fixture(bundle));
        };
    };
    const auto au = [](const char(&subtype)[5]) {
        return [&subtype] { return test::makeTestAU("aufx", subtype, 2, 2, "Fixture").release(); };
    };
    const auto plug = [](const char* bundle, const char* typeId) {
        return [bundle, typeId] { return test::makePlug(bundle, typeId, "Fixture").release(); };
    };
    // The Audio Units come from the test bundle of this component folder.
    test::AUFolders folders;
    const Case cases[] = {
        {"VST2 gone from disk", FactorySlot::VST, "1447458868", vst2("good/missing.so")},
        {"VST2 without an entry point", FactorySlot::VST, "1447458868", vst2("bad/noentry.so")},
        {"VST2 of another magic", FactorySlot::VST, "1447458868", vst2("bad/badmagic.so")},
        {"VST3 gone from disk", FactorySlot::VST3, test::kFixtureClass, vst3("bad/Missing.vst3")},
        {"VST3 without a factory", FactorySlot::VST3, test::kFixtureClass, vst3("bad/NoFactory.vst3")},
        {"VST3 refusing its entry", FactorySlot::VST3, test::kFixtureClass, vst3("bad/EntryFalse.vst3")},
        {"Audio Unit not installed", FactorySlot::AU, "test_zzzz", au("zzzz")},
        {"Audio Unit refusing to initialise", FactorySlot::AU, "test_hrfs", au("hrfs")},
        {"bundle gone from disk", FactorySlot::PluginBundle, "com.kestro.test.SDKGone",
         plug("gone", "com.kestro.test.SDKGone")},
        {"bundle without newInstance", FactorySlot::PluginBundle, "com.kestro.test.Cat0",
         plug("noentry", "com.kestro.test.Cat0")},
        {"bundle giving no instance", FactorySlot::PluginBundle, "com.kestro.test.SDKNoInstance",
         plug("misc", "com.kestro.test.SDKNoInstance")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::releaseFactoryState();
        ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<EndModule>));
        provide(c.slot, c.typeId, c.make);
        buildFactory();
        log.clear();
        std::unique_ptr<VorbelGroup> top = load(layoutOf(c.typeId));
        ASSERT_NE(top, nullptr);
        Vorbel* plugin = top->findChild("UID_502");
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(dynamic_cast<VorbelVST*>(plugin) || dynamic_cast<VorbelVST3*>(plugin) ||
                    dynamic_cast<VorbelAU*>(plugin) || dynamic_cast<VorbelPlug*>(plugin));
        // Inactive, so never processed: its outputs hand out silence.
        EXPECT_FALSE(plugin->isActive());
        EXPECT_EQ(plugin->getChannels(DirectionInput).size(), 3u);
        EXPECT_EQ(plugin->getChannels(DirectionOutput).size(), 3u);
        EXPECT_EQ(top->getLinks().size(), 3u);
        EXPECT_FALSE(log.mentions("invalid channel index"));

        const std::string saved = save(*top);
        for (const char* line : kKeptLines)
            EXPECT_NE(saved.find(line), std::string::npos) << line << "not in\n" << saved;
        EXPECT_NE(saved.find("<CustomData name=\"curProg\">2</CustomData>"), std::string::npos);
        EXPECT_NE(saved.find(kKeptState), std::string::npos) << saved;
        EXPECT_NE(saved.find(kKeptParameterLink), std::string::npos);
        top.reset();
        ParameterPool::release();

        // And again from what this program wrote, byte for byte.
        top = load(saved);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(save(*top), saved);
        top.reset();
        ParameterPool::release();
    }

    // The stored counts are only for a plug-in that did not load: one that
    // loads has the ports of its pins, as outside a layout.
    test::releaseFactoryState();
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<EndModule>));
    const auto plain = [] {
        return new VorbelVST(kPlainType, "Fixture", "Vorbel Tests", test::vst2Fixture("good/plain.so"));
    };
    std::unique_ptr<VorbelGroup> top;
    VorbelVST* loaded = loadWith(plain, top);
    ASSERT_NE(loaded, nullptr);
    std::unique_ptr<VorbelVST> alone(plain());
    ASSERT_TRUE(alone->init(&context, context.getDSPInfo()));
    for (int direction : {DirectionInput, DirectionOutput})
        EXPECT_EQ(loaded->getChannels(direction).size(), alone->getChannels(direction).size());
}

// A bundle's module whose plugInit refuses keeps its instance and the
// parameters it declares, which take the values, user ranges, locks and
// mutation factors the layout stored: the next save writes those, not the
// plug-in's defaults (0.5 and "hello", the text locked with factor 0).
TEST_F(UnloadedPluginLayoutTest, ARefusedBundleInstanceKeepsTheStoredParameterValues) {
    const std::string type = "com.kestro.test.SDKRefuses";
    const std::string parameters =
        "\t\t\t<Parameter id=\"0\" userMin=\"0.125\" userMax=\"0.875\" lockedForRandom=\"true\" "
        "mutationFactor=\"0.3\">0.250000</Parameter>\n"
        "\t\t\t<Parameter id=\"1\" userMin=\"0\" userMax=\"0\" lockedForRandom=\"false\" "
        "mutationFactor=\"0.5\">kept</Parameter>\n";
    provide(FactorySlot::PluginBundle, type, [type] { return test::makePlug("misc", type, "Fixture").release(); });
    buildFactory();
    std::unique_ptr<VorbelGroup> top =
        load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
             "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n"
             "\t\t<Vorbel id=\"UID_502\" type=\"" +
             type + "\" displayName=\"Refused\" processingMode=\"process\">\n" + parameters +
             "\t\t</Vorbel>\n\t</VorbelGroup>\n</BoardLayout>\n");
    ASSERT_NE(top, nullptr);
    auto* plug = dynamic_cast<VorbelPlug*>(top->findChild("UID_502"));
    ASSERT_NE(plug, nullptr);
    ASSERT_TRUE(plug->hasInstance());
    EXPECT_FALSE(plug->isRunning());
    EXPECT_NE(save(*top).find(parameters), std::string::npos) << save(*top);
}

// A layout saved where the plug-in loads, with module presets that hold its
// parameters, then opened where it does not: the next save writes the
// plug-in's parameters, presets and cables as they were saved.
TEST_F(UnloadedPluginLayoutTest, ALayoutSavedWhereThePluginLoadsComesBackFromWhereItDoesNot) {
    const auto at = [](const char* fixture) {
        return [fixture] { return new VorbelVST(kPlainType, "Fixture", "Vorbel Tests", test::vst2Fixture(fixture)); };
    };
    std::unique_ptr<VorbelGroup> top;
    VorbelVST* loaded = loadWith(at("good/plain.so"), top);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->getParameter(1), nullptr);
    loaded->addPreset(false, true);
    loaded->getParameter(1)->setValue(0.375);
    loaded->addPreset(false, true);
    const std::string written = save(*top);
    top.reset();
    ParameterPool::release();

    test::releaseFactoryState();
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<EndModule>));
    provide(FactorySlot::VST, kPlainType, at("good/missing.so"));
    buildFactory();
    top = load(written);
    ASSERT_NE(top, nullptr);
    ASSERT_FALSE(top->findChild("UID_502")->isActive());
    const std::string saved = save(*top);
    // The plug-in's own parameters (ids from 0), its presets and the cables.
    std::istringstream lines(written);
    std::size_t kept = 0;
    for (std::string line; std::getline(lines, line);) {
        const bool pluginParameter =
            line.rfind("\t\t\t<Parameter id=\"", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[18]));
        if (!pluginParameter && line.find("<Presets") == std::string::npos && line.find("<Link") == std::string::npos)
            continue;
        ++kept;
        EXPECT_NE(saved.find(line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(kept, 5u);  // two parameters, one preset block, two cables on the plug-in's ports
}

} // namespace kestro::unloaded_plugin_test
