// The particle arpeggiator without a display: its simulation stepped with a
// clock and a seed of the test, and the module turning note states into
// MIDI, one note on and one off per flight, in note order at offset 0.

#include "modules/stepseq/MIDIParticleArpegiator.h"
#include "modules/stepseq/ParticleSimulation.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kestro::test {
namespace particle_arpeggiator_test {

using A = MIDIParticleArpegiator;
constexpr double kStep = 1.0 / 24.0;
// Idle ticks 1/16 s apart: more than a period, so each is cut to exactly
// 1/24 s and steps (1/16 is exact in binary, 1/24 is not).
constexpr double kTick = 1.0 / 16.0;

// The module and a simulation stepped by 1/24 s at each tick, the module's
// block run after each step.
struct Scene {
    explicit Scene(std::uint64_t seed = 7) : sim(m, 0.0, seed) {}
    void set(std::int32_t id, double v) { m.set(id, v); }
    // steps steps; what the module sent.
    std::vector<Msg> run(int steps) {
        std::vector<Msg> out;
        for (int k = 0; k < steps; ++k) {
            ++clock;
            EXPECT_TRUE(sim.update(clock * kTick)) << clock;
            m.run(std::vector<Msg>{});
            const std::vector<Msg> block = m.outMsgs();
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    MIDIDriven<A> m;
    ParticleSimulation sim;
    long clock = 0;
};

// One particle dropped from (0, 2, 0) at rest with a given restitution.
void drop(Scene& s, float restitution) {
    s.set(A::FlowId, 0.0);
    s.set(A::ShowBallsId, 0.0);
    s.set(A::NumParticlesId, 1.0);
    Particle& p = s.sim.particle(0);
    p.x = p.px = 0.0f;
    p.y = p.py = 2.0f;
    p.restitution = restitution;
    p.alive = 1;
}

TEST(ParticleArpeggiatorTest, OneNoteOnAndOffPerFlight) {
    Scene s;
    drop(s, 0.5f);
    int bounces = 0;
    std::vector<Msg> out;
    for (int k = 0; k < 200 && s.sim.particle(0).alive; ++k) {
        const float before = s.sim.particle(0).vy;
        const std::vector<Msg> block = s.run(1);
        out.insert(out.end(), block.begin(), block.end());
        bounces += before < 0.0f && s.sim.particle(0).vy > 0.0f;
    }
    EXPECT_GE(bounces, 3);
    EXPECT_EQ(s.sim.particle(0).alive, 0);
    EXPECT_EQ(out, (std::vector<Msg>{{0x90, 0, 127, 0}, {0x80, 0, 0, 0}}));
}

TEST(ParticleArpeggiatorTest, ContactAndRestInOneStepSendNothing) {
    Scene s;
    drop(s, 0.001f);
    std::vector<Msg> out;
    for (int k = 0; k < 100 && s.sim.particle(0).alive; ++k) {
        const std::vector<Msg> block = s.run(1);
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(s.sim.particle(0).alive, 0);
    EXPECT_TRUE(out.empty());
}

TEST(ParticleArpeggiatorTest, FlowCountsWholeParticlesPerStep) {
    struct Case {
        double flow;
        int alive;
    };
    for (const Case c : {Case{50.0, 2}, Case{0.0, 0}, Case{24.0, 1}, Case{1e12, 4}}) {
        Scene s;
        s.set(A::FlowId, c.flow);
        s.run(1);
        int alive = 0;
        for (int i = 0; i < ParticleSimulation::kRecords; ++i)
            alive += s.sim.particle(i).alive;
        // A stored flow far beyond 100 counts as 100: 100/24 gives 4.
        EXPECT_EQ(alive, c.alive) << c.flow;
    }
}

TEST(ParticleArpeggiatorTest, NotesStayWithinTheRecords) {
    for (const double count : {127.0, 200.0}) {
        Scene s;
        s.set(A::NumParticlesId, count);
        // The waterfall's particles reach the floor before the ring recycles them.
        s.set(A::FlowId, 60.0);
        const std::vector<Msg> out = s.run(24 * 40);
        int highest = -1;
        for (const Msg& e : out)
            highest = std::max(highest, int(e.data1));
        EXPECT_GT(highest, 100) << count;
        EXPECT_LE(highest, 126) << count << ": note 127 never sounds";
    }
}

TEST(ParticleArpeggiatorTest, WaterfallWithoutGravityIsSilent) {
    Scene s;
    s.set(A::GravityId, 0.0);
    EXPECT_TRUE(s.run(24 * 20).empty());
}

TEST(ParticleArpeggiatorTest, StepsFollowTheClock) {
    MIDIDriven<A> m;
    ParticleSimulation sim(m, 10.0, 1);
    EXPECT_FALSE(sim.update(10.03125)) << "less than 1/24 s";
    EXPECT_TRUE(sim.update(10.0625)) << "made up to more than 1/24 s";
    EXPECT_FALSE(sim.update(9.0)) << "a clock going back counts as no time";
    // A pause of seconds counts as one period at most.
    EXPECT_TRUE(sim.update(100.0));
    EXPECT_FALSE(sim.update(100.03125));
}

TEST(ParticleArpeggiatorTest, OwnSeededNumbersLeaveRandAlone) {
    std::srand(5);
    const int first = std::rand();
    std::srand(5);
    Scene a(42), b(42);
    a.run(30);
    b.run(30);
    EXPECT_EQ(std::rand(), first);
    for (int i = 0; i < ParticleSimulation::kRecords; ++i) {
        EXPECT_EQ(a.sim.particle(i).x, b.sim.particle(i).x) << i;
        EXPECT_EQ(a.sim.particle(i).restitution, b.sim.particle(i).restitution) << i;
    }
}

TEST(ParticleArpeggiatorTest, ModuleSendsChangesInNoteOrder) {
    MIDIDriven<A> m;
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.outMsgs().empty());
    m.setNoteState(9, 127);
    m.setNoteState(3, 127);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 3, 127, 0}, {0x90, 9, 127, 0}}));
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.outMsgs().empty());
    m.setNoteState(3, 0);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x80, 3, 0, 0}}));
    // After initDSP nothing is sent, even for notes that were on.
    m.initDSP();
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.outMsgs().empty());
}

} // namespace particle_arpeggiator_test
} // namespace kestro::test
