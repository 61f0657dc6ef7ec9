// Port refresh: cables stay on the ports whose kind and index within the
// kind still exist; the module's boxes are made again in place.

#include "tests/gui/patchbay/PatchbayFixture.h"

#include "engine/instance/HostedPluginIO.h"
#include "tests/fixtures/GroupBuilding.h"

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
