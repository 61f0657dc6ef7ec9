// The shared band-limited tables against the sums of their harmonics,
// computed directly in long double: every table of every built-in wave, at
// samples spread over the cycle.

#include "modules/oscillators/BandLimitedTableSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kestro;

TEST(BandLimitedTableSetTest, EveryTableIsTheSumOfItsHarmonics) {
    struct Wave {
        const char* what;
        std::int32_t set;
        bool oddOnly;
        long double phase;  // cycles
        long double (*amplitude)(long double r);
    };
    const Wave waves[] = {
        {"square", 0, true, 0.0L, [](long double r) { return 1.0L / r; }},
        {"saw", 1, false, 0.0L, [](long double r) { return 1.0L / (2.0L * r); }},
        {"triangle", 2, true, 0.25L, [](long double r) { return 1.0L / (r * r); }},
    };
    const std::int32_t samples[] = {0, 1, 7, 512, 1000, 2047, 2048, 3001, 4095};
    constexpr long double kTwoPi = 6.283185307179586476925286766559L;
    constexpr std::int32_t length = BandLimitedTableSet::kTableLength;
    for (const Wave& wave : waves) {
        SCOPED_TRACE(wave.what);
        const auto set = BandLimitedTableSet::shared(wave.set);
        ASSERT_EQ(set->tableCount(), 400);
        ASSERT_EQ(set->tableLength(), length);
        for (std::int32_t n : samples) {
            long double sum = 0.0L;
            for (std::int32_t k = 0; k < set->tableCount(); ++k) {
                const std::int32_t r = k + 1;
                // Sample n of harmonic r is r n / length cycles in, reduced exactly.
                const std::int64_t steps = static_cast<std::int64_t>(r) * n % length;
                const long double cycles = static_cast<long double>(steps) / length;
                if (!wave.oddOnly || r % 2 == 1)
                    sum += wave.amplitude(r) * std::sin(kTwoPi * (wave.phase + cycles));
                ASSERT_NEAR(set->table(k)[n], static_cast<double>(sum), 1e-9) << "table " << k << ", sample " << n;
            }
        }
    }
}
