/*
 * Checks how the breeder modules mix input A with input B, bin by bin, once for the frequency twin
 * and once for the magnitude twin. A Bred fixture wires one source to one breeder with A at 1000
 * and B at 2000, so an output bin's value reveals the weight it was given. The tests change
 * parameters through set, then pull a block through frame. Random weights depend on how many
 * blocks have run since seedRandom, so the order of seeding and pulling matters.
 */
#include "modules/spectral/SpectralBreeder.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace spectral_breeder_test {

using test::PlaneSource;
using test::SpectralRig;

void set(Vorbel& module, std::int32_t id, double value) {
    module.setParameter(module.getParameter(id), value);
    module.parameterChanged(id, nullptr);
}

struct Bred {
    // The source has two frequency and two magnitude outputs. rig must stay declared above planes,
    // because members are initialised in declaration order and planes refers to an object that
    // rig.add creates.
    explicit Bred(bool magnitude) : rig(512, 512, 2), planes(rig.add<PlaneSource>(2, 2)) {
        breeder = magnitude ? static_cast<SpectralBreeder*>(&rig.add<MagnitudeBreeder>())
                            : static_cast<SpectralBreeder*>(&rig.add<FrequencyBreeder>());
        // Magnitude outputs are numbered after the two frequency outputs, so the magnitude pair is
        // 2 and 3, the frequency pair 0 and 1.
        const std::int32_t first = magnitude ? 2 : 0;
        rig.link(planes, first, *breeder, SpectralBreeder::AIn);
        rig.link(planes, first + 1, *breeder, SpectralBreeder::BIn);
        std::vector<std::vector<float>>& pair = magnitude ? planes.magnitude : planes.frequency;
        pair.assign(2, std::vector<float>(256, 1000.0f));
        pair[1].assign(256, 2000.0f);
    }
    // Each call runs another block and keeps the second of its two frames, so two calls give two
    // separate random draws.
    std::vector<float> frame() { return rig.runAndCopy(*breeder, 0)[1]; }
    SpectralRig rig;
    PlaneSource& planes;
    SpectralBreeder* breeder = nullptr;
};

// Ratio 1 gives A, 0 gives B, 0.25 on 1000 and 2000 Hz gives 1750.
TEST(SpectralBreeder, FixedRatio) {
    for (bool magnitude : {false, true}) {
        SCOPED_TRACE(magnitude);
        Bred b(magnitude);
        // The ratio is the weight of A: 0.25 x 1000 + 0.75 x 2000 = 1750.
        for (auto [ratio, want] : {std::pair{1.0, 1000.0f}, std::pair{0.0, 2000.0f}, std::pair{0.25, 1750.0f}}) {
            set(*b.breeder, SpectralBreeder::RatioId, ratio);
            for (float v : b.frame())
                ASSERT_EQ(v, want) << ratio;
        }
    }
}

// Crazy genetics: weights in 0 .. 1 per bin (every output between A and
// B), fresh every block, the same sequence for one seed, and back to the
// fixed ratio when switched off.
TEST(SpectralBreeder, CrazyGeneticsDrawsAWeightPerBin) {
    for (bool magnitude : {false, true}) {
        SCOPED_TRACE(magnitude);
        Bred b(magnitude);
        b.breeder->seedRandom(42);
        set(*b.breeder, SpectralBreeder::CrazyId, 1.0);
        const std::vector<float> first = b.frame();
        const std::vector<float> second = b.frame();
        EXPECT_NE(first, second);
        std::size_t distinct = 0;
        for (std::size_t j = 0; j < first.size(); ++j) {
            ASSERT_GE(first[j], 1000.0f);
            ASSERT_LE(first[j], 2000.0f);
            // Counts bins that differ from their left neighbour, at most 255 of 256; the j > 0
            // test keeps the first bin from reading before the vector. The bound of 200 leaves
            // room for chance repeats yet fails if one weight serves a whole frame.
            distinct += j > 0 && first[j] != first[j - 1];
        }
        EXPECT_GT(distinct, 200u);
        // Reseeding must restart the sequence whatever was drawn in the two blocks before.
        b.breeder->seedRandom(42);
        EXPECT_EQ(b.frame(), first);
        // A = B: the output is the input up to rounding.
        (magnitude ? b.planes.magnitude : b.planes.frequency)[1].assign(256, 1000.0f);
        for (float v : b.frame())
            ASSERT_NEAR(v, 1000.0f, 1e-3f);
        set(*b.breeder, SpectralBreeder::CrazyId, 0.0);
        set(*b.breeder, SpectralBreeder::RatioId, 0.5);
        (magnitude ? b.planes.magnitude : b.planes.frequency)[1].assign(256, 2000.0f);
        for (float v : b.frame())
            ASSERT_EQ(v, 1500.0f);
    }
}

} // namespace spectral_breeder_test
} // namespace kestro
