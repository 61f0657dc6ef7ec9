#include "modules/spectral/SpectralLogicGate.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kestro {
namespace spectral_logic_gate_test {

using G = SpectralLogicGate;

// The operator table on the edges: equality, -0 counted as 0, and XOR /
// XNOR comparing values rather than truth.
TEST(SpectralLogicGate, OperatorTable) {
    struct Case {
        std::int32_t op;
        float l, r;
        bool want;
    };
    const Case cases[] = {
        {G::LessThan, 2, 2, false},       {G::LessOrEqual, 2, 2, true},  {G::GreaterThan, 3, 2, true},
        {G::GreaterOrEqual, 2, 3, false}, {G::Equal, 0.0f, -0.0f, true}, {G::Different, 1, 2, true},
        {G::And, -3, 0.5f, true},         {G::And, 1, -0.0f, false},     {G::Or, 0, -0.0f, false},
        {G::Nor, 0, -0.0f, true},         {G::Nand, -0.0f, 4, true},     {G::Xor, 1, 2, true},
        {G::Xor, 2, 2, false},            {G::Xnor, 1, 2, false},        {G::Xnor, 2, 2, true},
        {G::Xor, 0, -0.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::test(c.op, c.l, c.r), c.want) << c.op << " " << c.l << " " << c.r;
}

// Whole bins from one pair, bit for bit; the ports of both twins in
// creation order; an operator stored outside the list reads as the nearest.
TEST(SpectralLogicGate, ChoosesWholeBinsFromOnePair) {
    for (bool frequencyArguments : {true, false}) {
        SCOPED_TRACE(frequencyArguments);
        test::SpectralRig rig(256, 512, 2);
        auto& planes = rig.add<test::PlaneSource>(4, 4);
        Vorbel* gate = frequencyArguments ? static_cast<Vorbel*>(&rig.add<FrequencyLogicGate>())
                                          : static_cast<Vorbel*>(&rig.add<MagnitudeLogicGate>());
        // Inputs: frequency ports first, then magnitude ports.
        const std::vector<ChannelInfo>& in = gate->getChannels(DirectionInput);
        ASSERT_EQ(in.size(), 6u);
        const std::string l = "Left-Side Argument Input", t = "Value for True Input", f = "Value for False Input";
        EXPECT_EQ(in[frequencyArguments ? 0 : 2].name, l);
        EXPECT_EQ(in[frequencyArguments ? 2 : 0].name, t);
        EXPECT_EQ(in[5].name, f);
        EXPECT_EQ(gate->getChannels(DirectionOutput)[1].name, "Result Output");
        // Planes source outputs: frequency 0..3, then magnitude 4..7.
        for (std::int32_t k = 0; k < 6; ++k) {
            const bool isFrequency = in[static_cast<std::size_t>(k)].kind == PortKind::Frequency;
            const std::int32_t kindIndex = frequencyArguments ? (k < 4 ? k : k - 4) : (k < 2 ? k : k - 2);
            rig.link(planes, isFrequency ? kindIndex : 4 + kindIndex, *gate, k);
        }
        std::vector<float> left(256), right(256, 1.0f);
        for (std::size_t j = 0; j < 256; ++j)
            left[j] = j % 2 == 0 ? 0.5f : 2.0f;
        const float nan = std::nanf("7");
        auto args = std::vector<std::vector<float>>{left, right, std::vector<float>(256, 10.0f),
                                                    std::vector<float>(256, nan)};
        auto values = std::vector<std::vector<float>>{std::vector<float>(256, 0.25f), std::vector<float>(256, -0.0f),
                                                      {}, {}};
        // The argument kind carries L, R, then the value pair; the other
        // kind carries the other pair.
        planes.frequency = frequencyArguments ? args : std::vector<std::vector<float>>{args[2], args[3], {}, {}};
        planes.magnitude = frequencyArguments ? values : std::vector<std::vector<float>>{left, right, values[0], values[1]};
        std::uint32_t nanBits = 0;
        std::memcpy(&nanBits, &nan, 4);
        // 14 reads as "XNOR" (false throughout: L is 0.5 or 2, R is 1), then
        // "Less than" takes the true pair on the even bins.
        for (double op : {14.0, 0.0}) {
            gate->setParameter(gate->getParameter(G::OperatorId), op);
            gate->parameterChanged(G::OperatorId, nullptr);
            std::vector<std::vector<float>> freq, mag;
            rig.runBlock([&](std::uint64_t t) {
                for (const float* p : rig.pullPlanes(*gate, 0, t))
                    freq.emplace_back(p, p + 256);
                for (const float* p : rig.pullPlanes(*gate, 1, t))
                    mag.emplace_back(p, p + 256);
            });
            for (std::size_t j = 0; j < 256; ++j) {
                const bool taken = op == 0.0 && j % 2 == 0;
                std::uint32_t bits = 0;
                std::memcpy(&bits, &freq[0][j], 4);
                if (taken) {
                    ASSERT_EQ(freq[0][j], 10.0f) << j;
                    ASSERT_EQ(mag[0][j], 0.25f) << j;
                } else {
                    ASSERT_EQ(bits, nanBits) << j;  // the false pair, bit for bit
                    ASSERT_TRUE(std::signbit(mag[0][j]) && mag[0][j] == 0.0f) << j;
                }
            }
        }
    }
}

} // namespace spectral_logic_gate_test
} // namespace kestro
