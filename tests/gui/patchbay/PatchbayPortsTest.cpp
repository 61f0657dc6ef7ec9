// Port refresh: cables stay on the ports whose kind and index within the
// kind still exist; the module's boxes are made again in place.

#include "tests/gui/patchbay/PatchbayFixture.h"

#include "engine/instance/HostedPluginIO.h"
#include "persistence/VorbelDocument.h"
#include "tests/fixtures/FakeInstanceServices.h"
#include "tests/fixtures/GroupBuilding.h"

#include <cstdio>
#include <fstream>

namespace kestro::test {

namespace patchbay_ports_test {

// Its ports change to `next` when asked, as a hosted plug-in's do.
class ChangingPorts : public ProbeModule, public HostedPluginIO {
public:
    explicit ChangingPorts(const PortCounts& ports) : ProbeModule(ports) {}
    void applyIOChange() override {
        setCounts(next);
        createChannels();
    }
    PortCounts next;
};

} // namespace patchbay_ports_test

using namespace patchbay_ports_test;

TEST_F(PatchbayTest, PortRefreshKeepsCablesWherePortsCorrespond) {
    auto* m = addModule<ChangingPorts>(*top(), instance(), PortCounts{.sampleIn = 2, .sampleOut = 3, .midiIn = 1, .midiOut = 1});
    ASSERT_NE(m, nullptr);
    m->setGeometry({40, 50, 0, 0}, 0);
    ProbeModule* src = addProbe("Src", {.sampleOut = 2, .midiOut = 1}, -200, 200);
    ProbeModule* dst = addProbe("Dst", {.sampleIn = 3}, 200, -200);
    const std::string u = m->getUID();
    // Inputs s0 s1 m0 become s0 m0; outputs s0 s1 s2 m0 become s0 m0.
    const LinkInfo keepIn{src->getUID(), 2, u, 2};    // MIDI 0: moves to input 0
    const LinkInfo dropIn{src->getUID(), 1, u, 1};    // sample 1: gone
    const LinkInfo moveIn{src->getUID(), 0, u, 0};    // sample 0 stays
    const LinkInfo keepOut{u, 0, dst->getUID(), 0};   // sample 0 stays
    const LinkInfo dropOut{u, 2, dst->getUID(), 2};   // sample 2: gone
    const LinkInfo self{u, 3, u, 2};                  // both ends move: 3 -> 1, 2 -> 1
    const LinkInfo selfGone{u, 1, u, 0};              // output 1 is gone
    for (const LinkInfo& link : {keepIn, dropIn, moveIn, keepOut, dropOut, self, selfGone})
        ASSERT_TRUE(top()->linkVorbels(link, false));
    rebuild();
    m->next = {.sampleIn = 1, .sampleOut = 1, .midiIn = 1, .midiOut = 1};
    m->setProcessingMode(ModeBypass, false);
    const std::int32_t counts[4] = {};
    editor->refreshModulePorts(m, counts);
    const std::vector<LinkInfo> expected{{src->getUID(), 2, u, 1}, {src->getUID(), 0, u, 0}, keepOut, {u, 1, u, 1}};
    EXPECT_EQ(top()->getLinks(), expected);
    for (const LinkInfo& link : expected)
        EXPECT_NE(scene().findCable(link), nullptr);
    Body* body = bodyOf(m);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->position[0], 40.0f);
    EXPECT_EQ(body->children.size(), 4u);
    EXPECT_EQ(m->getRequestedMode(), ModeProcess);
    // Not shown: the layout changes, nothing is drawn.
    editor->setGroup(nullptr);
    m->next = {.sampleIn = 1, .sampleOut = 2};
    editor->refreshModulePorts(m, counts);
    EXPECT_EQ(top()->getLinks(), (std::vector<LinkInfo>{{src->getUID(), 0, u, 0}, keepOut}));
    EXPECT_TRUE(scene().children.empty());
}

} // namespace kestro::test

namespace kestro::test {

namespace patchbay_ports_test {

const char* const kHostLayout =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<BoardLayout scaleFactor=\"-1\">\n"
    "\t<VorbelGroup id=\"UID_100\" displayName=\"Top\" processingMode=\"process\">\n"
    "\t\t<Vorbel id=\"UID_101\" type=\"SlaveDuplex_0\" displayName=\"Host\" processingMode=\"process\">\n"
    "\t\t\t<Geometry x=\"0\" y=\"-100\" w=\"120\" h=\"50\"/>\n"
    "\t\t</Vorbel>\n"
    "\t\t<Vorbel id=\"UID_102\" type=\"com.kestro.BinaryOperator\" displayName=\"Sum\" processingMode=\"process\">\n"
    "\t\t\t<Geometry x=\"200\" y=\"100\" w=\"90\" h=\"40\"/>\n"
    "\t\t</Vorbel>\n"
    "\t\t<Link producerId=\"UID_101\" producerChannel=\"0\" listenerId=\"UID_102\" listenerChannel=\"0\"/>\n"
    "\t\t<Link producerId=\"UID_101\" producerChannel=\"1\" listenerId=\"UID_102\" listenerChannel=\"1\"/>\n"
    "\t\t<Link producerId=\"UID_102\" producerChannel=\"0\" listenerId=\"UID_101\" listenerChannel=\"1\"/>\n"
    "\t</VorbelGroup>\n"
    "</BoardLayout>\n";

} // namespace patchbay_ports_test

TEST_F(PatchbayTest, HostDeviceLosingAnInputKeepsTheOtherCables) {
    const std::string path = ::testing::TempDir() + "patchbay-host.vorbel";
    {
        std::ofstream out(path);
        out << patchbay_ports_test::kHostLayout;
    }
    ASSERT_TRUE(patchbaySession().document()->openDocument(path, ""));
    std::remove(path.c_str());
    rebuild();
    Vorbel* host = top()->findChild("UID_101");
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(top()->getLinks().size(), 3u);
    // Two boxes 50 apart from the one stored place.
    ASSERT_NE(bodyOf(host, 0), nullptr);
    ASSERT_NE(bodyOf(host, 1), nullptr);
    EXPECT_FLOAT_EQ(bodyOf(host, 1)->position[1] - bodyOf(host, 0)->position[1], 50.0f);
    const std::int32_t before = instance().hostAudioInputs;
    const std::int32_t counts[4] = {};
    instance().hostAudioInputs = 1;
    editor->refreshDevicePorts(host, counts);
    const std::vector<LinkInfo> kept{{"UID_101", 0, "UID_102", 0}, {"UID_102", 0, "UID_101", 1}};
    EXPECT_EQ(top()->getLinks(), kept);
    for (const LinkInfo& link : kept)
        EXPECT_NE(scene().findCable(link), nullptr);
    EXPECT_EQ(scene().findCable({"UID_101", 1, "UID_102", 1}), nullptr);
    EXPECT_FLOAT_EQ(bodyOf(host, 0)->position[1], -150.0f);
    // Growing again does not bring the dropped cable back.
    instance().hostAudioInputs = before;
    editor->refreshDevicePorts(host, counts);
    EXPECT_EQ(top()->getLinks(), kept);
}

TEST_F(PatchbayTest, GroupTerminalsRenameTheirPorts) {
    ASSERT_TRUE(top()->setChannels(1, 1, 0, 0, 0, 0, 0, 0
#if VORBEL_HAS_DISCRETE
                                   , 0, 0
#endif
                                   ));
    rebuild();
    std::vector<Connector*> terminals;
    for (GLObject* child : scene().children)
        if (auto* t = dynamic_cast<Connector*>(child))
            terminals.push_back(t);
    ASSERT_EQ(terminals.size(), 2u);
    // The output-direction terminal is the group's input.
    EXPECT_TRUE(editor->renameTerminal(terminals[0], "In"));
    EXPECT_TRUE(editor->renameTerminal(terminals[1], "Out"));
    EXPECT_EQ(top()->getChannels(0)[0].name, "In");
    EXPECT_EQ(top()->getChannels(1)[0].name, "Out");
    std::string name;
    EXPECT_TRUE(editor->terminalName(terminals[0], name));
    EXPECT_EQ(name, "In");
    terminals[0]->index = 5;
    EXPECT_FALSE(editor->renameTerminal(terminals[0], "Nowhere"));
}

} // namespace kestro::test


namespace kestro::test {

// Opening a layout while the editor is open shows its top group at once;
// nothing of the old layout stays in the scene.
TEST_F(PatchbayTest, OpeningALayoutShowsItsTopGroup) {
    addProbe("Old", {.sampleOut = 1}, 0, 0);
    rebuild();
    FakeMainWindow window(instance());
    instance().mainWindow = &window;
    instance().patchbay = editor.get();
    const std::string path = ::testing::TempDir() + "patchbay-reopen.vorbel";
    {
        std::ofstream out(path);
        out << patchbay_ports_test::kHostLayout;
    }
    const bool opened = patchbaySession().document()->openDocument(path, "");
    std::remove(path.c_str());
    instance().patchbay = nullptr;
    instance().mainWindow = nullptr;
    ASSERT_TRUE(opened);
    EXPECT_EQ(editor->shownGroup(), top());
    std::size_t bodies = 0, cables = 0;
    for (GLObject* child : scene().children) {
        if (auto* body = dynamic_cast<Body*>(child)) {
            ++bodies;
            EXPECT_NE(top()->findChild(body->module->getUID()), nullptr);
        }
        cables += dynamic_cast<Cable*>(child) != nullptr;
    }
    EXPECT_EQ(bodies, 3u);  // the host's two and Sum's
    EXPECT_EQ(cables, 3u);
}

} // namespace kestro::test
