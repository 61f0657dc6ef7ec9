#pragma once

#include "engine/dsp/ModuleRandom.h"

#include <cstdint>
#include <memory>

namespace kestro {

class MIDIParticleArpegiator;

// One particle of the arpeggiator's scene; record i always carries note i.
struct Particle {
    std::int32_t note = 0;
    float x = 0, y = 0, z = 0;
    float px = 0, py = 0, pz = 0;  // before the last integration
    float vx = 0, vy = 0, vz = 0;  // scene units per second
    float restitution = 0;         // speed kept at a floor bounce
    std::int32_t alive = 0;
};

// The particle arpeggiator's scene, without any drawing: an emitter (a
// waterfall pouring sideways from (0, 2, 0) or a fountain shooting up from
// (-0.1, 0.9, 0)) throws particles into a ring of records, gravity pulls
// them, an obstacle sphere pushes them out along its normal and the floor
// y = 0 bounces them. A particle's note goes on at its first floor contact
// and off when it rests. It steps at most 24 times a second, by the
// accumulated clock time (at least 1/24 s, below 2/24 s).
//
// The view owns it and drives it from its idle tick with the monotonic
// clock; tests drive it with a clock and a seed of their own. Random numbers
// come from its own generator in rand()'s range, so it shifts no other
// module's numbers. Parameters are read from the module at every step and
// kept within their ranges (a stored "Num Particles" of 200 or a huge
// "Flow" would overrun the records or stall the GUI thread).
// GUI thread.
class ParticleSimulation {
public:
    static constexpr int kRecords = 128;
    static constexpr double kPeriod = 1.0 / 24.0;

    struct Sphere {
        float x, y, z, radius;
    };

    // now: the clock in seconds.
    ParticleSimulation(MIDIParticleArpegiator& module, double now);
    ParticleSimulation(MIDIParticleArpegiator& module, double now, std::uint64_t seed);

    // One idle tick at clock time now (seconds); true when a step ran.
    bool update(double now);
    // Resets one particle at the emitter and moves it part of a step of h seconds.
    void emitParticle(Particle& particle, float h);

    const Particle& particle(int i) const { return particles_[i]; }
    Particle& particle(int i) { return particles_[i]; }
    int count() const { return count_; }
    int pointSize() const { return pointSize_; }
    bool showBalls() const { return showBalls_; }
    bool spectrumColours() const { return spectrumColours_; }
    const Sphere& sphere() const { return sphere_; }

private:
    void readParameters();
    void step(double h);
    double uniform(double a, double b);
    static void integrate(Particle& p, float h, double gravity);

    MIDIParticleArpegiator& module_;
    std::unique_ptr<Particle[]> particles_;
    ModuleRandom random_;
    int count_ = 64;
    int cursor_ = 0;
    double flow_ = 50.0;
    double gravity_ = -5.0;
    int emitter_ = 0;
    bool showBalls_ = true;
    bool spectrumColours_ = true;
    int pointSize_ = 5;
    Sphere sphere_{-0.1f, 0.6f, 0.0f, 0.4f};
    double lastTime_;
    double accumulated_ = 0.0;
};

} // namespace kestro
