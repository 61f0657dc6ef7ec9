/*
 * Advances a small particle scene and turns its floor contacts into note states on the module.
 * update gathers clock time until a step is due, rereads the parameters, and step then emits into
 * the ring at cursor_, moves the first count_ records and resolves the sphere before the floor.
 * The parameters must be current by then, because count_ bounds both the ring and the loop.
 */
#include "modules/stepseq/ParticleSimulation.h"

#include "engine/parameters/Parameter.h"
#include "modules/stepseq/MIDIParticleArpegiator.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace particle_simulation {

// A parameter's value within [lo, hi]; fallback for a missing one or not a number.
double within(MIDIParticleArpegiator& m, std::int32_t id, double lo, double hi, double fallback) {
    double v = fallback;
    if (Parameter* p = m.getParameter(id))
        p->getValue(v);
    // NaN is tested before the clamp: its comparisons with lo and hi are both false, so it would
    // pass through to the integer casts in readParameters.
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

bool flag(MIDIParticleArpegiator& m, std::int32_t id, bool fallback) {
    bool v = fallback;
    if (Parameter* p = m.getParameter(id))
        p->getValue(v);
    return v;
}

} // namespace particle_simulation
} // namespace

ParticleSimulation::ParticleSimulation(MIDIParticleArpegiator& module, double now)
    : module_(module), particles_(std::make_unique<Particle[]>(kRecords)), lastTime_(now) {
    for (int i = 0; i < kRecords; ++i)
        particles_[i].note = i;
    readParameters();
}

ParticleSimulation::ParticleSimulation(MIDIParticleArpegiator& module, double now, std::uint64_t seed)
    : ParticleSimulation(module, now) {
    // Nothing is drawn during the delegated construction, so the seed governs the first particle
    // too.
    random_.seed(seed);
}

void ParticleSimulation::readParameters() {
    using namespace particle_simulation;
    using A = MIDIParticleArpegiator;
    // The upper bound of 127 keeps every index below kRecords; a stored 200 becomes 127.
    count_ = static_cast<int>(within(module_, A::NumParticlesId, 0.0, 127.0, 64.0));
    flow_ = within(module_, A::FlowId, 0.0, 100.0, 50.0);
    gravity_ = within(module_, A::GravityId, -10.0, 0.0, -5.0);
    showBalls_ = flag(module_, A::ShowBallsId, true);
    spectrumColours_ = flag(module_, A::SpectrumColoursId, true);
    emitter_ = flag(module_, A::FountainId, false) ? 1 : 0;
    pointSize_ = static_cast<int>(within(module_, A::PointSizeId, 0.0, 10.0, 5.0));
}

double ParticleSimulation::uniform(double a, double b) {
    // b may lie below a: with (0, -2) a draw of 0 gives 0 and the largest draw gives -2.
    return a + random_.draw() * ((b - a) / 2147483647.0);
}

// Velocity changes first and the new one moves the particle: from rest at y 2 with h 0.05 and
// gravity -5, vy becomes -0.25 and y 1.9875. The old position is kept for the floor crossing in
// step.
void ParticleSimulation::integrate(Particle& p, float h, double gravity) {
    p.vy = p.vy + static_cast<float>(h * gravity);
    p.px = p.x;
    p.py = p.y;
    p.pz = p.z;
    p.x = p.x + h * p.vx;
    p.y = p.y + h * p.vy;
    p.z = p.z + h * p.vz;
}

bool ParticleSimulation::update(double now) {
    now = std::max(now, lastTime_);
    // A clock that runs back adds nothing, and a long pause counts as one period, so a 10 s gap
    // leads to one step, not a burst.
    const double delta = std::min(now - lastTime_, kPeriod);
    lastTime_ = now;
    accumulated_ += delta;
    if (accumulated_ < kPeriod)
        return false;
    // The step takes all the gathered time, with no remainder kept: ticks of 30 ms give a step of
    // 60 ms on every second tick.
    const double h = accumulated_;
    accumulated_ = 0.0;
    readParameters();
    step(h);
    return true;
}

// Each call makes four draws in a fixed order, so changing their order or number alters every
// later particle of a seeded run.
void ParticleSimulation::emitParticle(Particle& p, float h) {
    if (emitter_ == 0) {
        p.vx = static_cast<float>(uniform(0.0, -2.0));
        p.vy = 0.0f;
        p.vz = static_cast<float>(uniform(0.0, 0.5));
        p.x = p.px = 0.0f;
        p.y = p.py = 2.0f;
        p.z = p.pz = 0.0f;
        p.restitution = static_cast<float>(uniform(0.0, 0.45));
        p.alive = 1;
    } else if (emitter_ == 1) {
        p.vx = static_cast<float>(uniform(-1.0, 1.0));
        p.vy = 5.0f;
        p.vz = static_cast<float>(uniform(-1.0, 1.0));
        p.x = p.px = -0.1f;
        p.y = p.py = 0.9f;
        p.z = p.pz = 0.0f;
        p.restitution = static_cast<float>(uniform(0.0, 0.35));
        p.alive = 1;
    }
    // A random head start of 0 to 2h spreads out particles emitted in the same step, which would
    // otherwise leave the emitter as one clump.
    const double u = random_.draw() / 2147483647.0;
    if (p.alive)
        integrate(p, static_cast<float>(u * 2.0 * static_cast<double>(h)), gravity_);
}

void ParticleSimulation::step(double h) {
    // The fraction is dropped: at h = 1/24 a flow of 50 emits 2 particles and a flow of 20 none.
    const auto emitted = static_cast<int>(h * flow_);
    for (int k = 0; k < emitted; ++k) {
        emitParticle(particles_[cursor_], static_cast<float>(h));
        // After count_ shrinks, the cursor may lie beyond it for one emission, still inside the
        // records, and then returns to 0.
        cursor_ = cursor_ + 1 < count_ ? cursor_ + 1 : 0;
    }
    const auto hf = static_cast<float>(h);
    for (int i = 0; i < count_; ++i) {
        Particle& p = particles_[i];
        if (p.alive) {
            integrate(p, hf, gravity_);
            if (showBalls_) {
                const float dx = p.x - sphere_.x, dy = p.y - sphere_.y, dz = p.z - sphere_.z;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // A particle exactly at the centre has no normal to divide by and is left alone.
                // The others land on the surface with a speed of 1 outward. The sphere's lowest
                // point is y = 0.2, so the floor test below does not also apply to them in this
                // step.
                if (d < sphere_.radius && d > 0.0f) {
                    p.x = p.px = sphere_.x + dx / d * sphere_.radius;
                    p.y = p.py = sphere_.y + dy / d * sphere_.radius;
                    p.z = p.pz = sphere_.z + dz / d * sphere_.radius;
                    p.vx = dx / d;
                    p.vy = dy / d;
                    p.vz = dz / d;
                }
            }
            if (p.y <= 0.0f) {
                // Splits the step at the floor crossing: full speed for t0, then speed times r for
                // the rest. From py 0.1 with vy -4, h 0.05 and r 0.4, t0 and rest are 0.025, y
                // ends at 0.04 and vy at 1.6. The velocities are scaled last because the positions
                // need the incoming ones.
                const float t0 = -p.py / p.vy;
                const float rest = hf - t0;
                const float r = p.restitution;
                const float s = t0 + r * rest;
                p.x = p.px + s * p.vx;
                p.z = p.pz + s * p.vz;
                p.y = -(p.vy * rest * r);
                p.vx = r * p.vx;
                p.vy = -(p.vy * r);
                p.vz = r * p.vz;
                module_.setNoteState(p.note, 127);
            }
        }
        // Follows the bounce, so a particle that lands and comes to rest in one step ends with
        // state 0: an impact at -0.2 with r 0.4 leaves 0.08, under the limit. Records that are not
        // alive are tested too.
        if (p.y < 0.1f && p.vy > -0.1f && p.vy < 0.1f) {
            p.alive = 0;
            module_.setNoteState(p.note, 0);
        }
    }
}

} // namespace kestro
