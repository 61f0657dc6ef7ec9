/*
 * Drives two controller modules through a block at a time and compares the bytes they send with
 * tables of expected ones. The type remapper converts controller values between absolute and
 * relative encodings around a "Current Value": incoming controllers move it, and moving it from
 * outside makes the module send a controller of its own. One test also holds that path to zero
 * allocations while a large block runs. The value scaler, tested last, keeps no such state and
 * squeezes each controller value into a range.
 */
#include "modules/midi/MIDICCTypeRemapper.h"
#include "modules/midi/MIDICCValueScaler.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_cc_type_remapper_test {

using test::MIDIDriven;
using test::Msg;

using Enc = MIDICCTypeRemapper::Encoding;

// Controller values in, values out and the "Current Value" after each.
struct Case {
    const char* what;
    Enc from, to;
    double start;
    // in, out and current are read with the same index, so a row needs the three at equal length.
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    std::vector<double> current;
};

TEST(MIDICCTypeRemapperTest, ConvertsBetweenEncodingsAndTracksTheValue) {
    // An absolute value goes out as its distance from the current one: 8 after 10 is -2, sent as
    // 126 (128 - 2) in 2nd complement, and 12 after 15 is -3, sent as 61 (64 - 3) in binary
    // offset. MSB 70 means down by 6, so 10 becomes 4. Between two relative encodings the change
    // itself is converted, so +1 at 127 still sends 65 while the value stays at 127.
    const Case cases[] = {
        {"absolute to binary offset", Enc::Absolute, Enc::BinaryOffset, 0, {10, 15, 12}, {74, 69, 61}, {10, 15, 12}},
        {"absolute to 2nd complement, repeat gives 0", Enc::Absolute, Enc::TwosComplement, 0, {10, 10, 8}, {10, 0, 126}, {10, 10, 8}},
        {"binary offset to absolute, no move below 0", Enc::BinaryOffset, Enc::Absolute, 0, {65, 63, 63}, {1, 0, 0}, {1, 0, 0}},
        {"2nd complement to binary offset at the top", Enc::TwosComplement, Enc::BinaryOffset, 127, {1}, {65}, {127}},
        {"MSB 64 counts as up by 64", Enc::SignBit, Enc::Absolute, 0, {64}, {64}, {64}},
        {"same relative encoding passes the value", Enc::SignBit, Enc::SignBit, 10, {70, 3}, {70, 3}, {4, 7}},
        {"relative changes above 63 are held to 63", Enc::Absolute, Enc::TwosComplement, 0, {127, 0}, {63, 65}, {127, 0}},
        {"binary offset and MSB outputs stay in range", Enc::Absolute, Enc::SignBit, 0, {127, 0}, {63, 127}, {127, 0}},
        {"binary offset, big jumps", Enc::Absolute, Enc::BinaryOffset, 0, {127, 0}, {127, 1}, {127, 0}},
    };
    for (const Case& c : cases) {
        MIDIDriven<MIDICCTypeRemapper> m;
        m.set(MIDICCTypeRemapper::FromId, c.from);
        m.set(MIDICCTypeRemapper::ToId, c.to);
        // The start value goes in as text, and the all-changed call after it makes the module take
        // it up.
        m.setParameter(MIDICCTypeRemapper::CurrentValueId, std::string(std::to_string(static_cast<int>(c.start))));
        m.parameterChanged(ParamAllChanged, nullptr);
        // One event per block, so that the current value can be read after each of them.
        for (std::size_t k = 0; k < c.in.size(); ++k) {
            m.run(std::vector<Msg>{{0xB1, 7, c.in[k]}});
            ASSERT_EQ(m.out().size(), 1u) << c.what;
            EXPECT_EQ(m.outMsgs()[0], (Msg{0xB1, 7, c.out[k]})) << c.what << " " << k;
            EXPECT_EQ(m.get(MIDICCTypeRemapper::CurrentValueId), c.current[k]) << c.what << " " << k;
        }
    }
}

TEST(MIDICCTypeRemapperTest, ACurrentValueSetFromOutsideSendsTheLastController) {
    MIDIDriven<MIDICCTypeRemapper> m;
    m.set(MIDICCTypeRemapper::ToId, Enc::TwosComplement);
    m.set(MIDICCTypeRemapper::CurrentValueId, 20);
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());  // nothing taken yet
    // 20 equals the value set above, so the change sent is 0. The note and the bend do not appear
    // on this output.
    m.run(std::vector<Msg>{{0xB2, 7, 20, 9}, {0x90, 60, 100, 10}, {0xE0, 1, 2, 11}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 7, 0, 9}}));
    // From 20 to 25 is +5, sent at offset 0 with the status and number of the last controller.
    // Going back gives -5, which is 123. Each change is sent once, so the empty block after that
    // stays silent.
    m.set(MIDICCTypeRemapper::CurrentValueId, 25);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 7, 5, 0}}));
    m.set(MIDICCTypeRemapper::CurrentValueId, 20);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 7, 123, 0}}));
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    // A stored value out of range is taken clamped.
    m.setParameter(MIDICCTypeRemapper::CurrentValueId, std::string("500"));
    // 500 is taken as 127, and 127 - 20 = 107 is more than a relative step can hold, so 63 goes
    // out.
    m.parameterChanged(MIDICCTypeRemapper::CurrentValueId, m.getParameter(MIDICCTypeRemapper::CurrentValueId));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB2, 7, 63, 0}}));
}

TEST(MIDICCTypeRemapperTest, ReportingTheValueFromTheRenderThreadAllocatesNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    MIDIDriven<MIDICCTypeRemapper> m;
    m.set(MIDICCTypeRemapper::ToId, Enc::BinaryOffset);
    std::vector<MIDIEvent> block;
    for (int k = 0; k < 1000; ++k)
        block.push_back(test::midiEvent(0xB0, 7, static_cast<std::uint8_t>(k % 128), k % 64));
    // This first run happens before counting starts. It ends on controller value 999 % 128 = 103,
    // so setting 3 is a real change.
    m.run(block);
    m.set(MIDICCTypeRemapper::CurrentValueId, 3);
    // Created after the set, so that only the block itself is counted.
    test::AllocationCounter counter;
    m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
    // One event for each of the 1000 inputs, and one for the value changed from outside.
    EXPECT_EQ(m.out().size(), 1001u);
}

TEST(MIDICCTypeRemapperTest, ValueScalerSqueezesControllersInSinglePrecision) {
    struct Case {
        double low, high;
        std::vector<std::uint8_t> in, out;
    };
    const Case cases[] = {
        {0, 127, {0, 64, 127}, {0, 64, 127}},
        {64, 127, {0, 63, 127}, {64, 95, 127}},
        {10, 20, {0, 64, 127}, {10, 15, 20}},
        {20, 10, {0, 64, 127}, {10, 15, 20}},
    };
    for (const Case& c : cases) {
        MIDIDriven<MIDICCValueScaler> m;
        m.set(MIDICCValueScaler::LowestId, c.low);
        m.set(MIDICCValueScaler::HighestId, c.high);
        std::vector<Msg> in, out;
        for (std::size_t k = 0; k < c.in.size(); ++k) {
            // The result is cut, not rounded: 63 in the range 64 to 127 gives 95.25, so 95. A
            // product a hair under a whole number would lose one, which is why precision and order
            // of the product matter. Swapped limits give the same range through abs and min.
            in.push_back({0xB0, 1, c.in[k]});
            // The same product the closed form gives, in floats.
            const float expected = (1.0f / 127.0f) * static_cast<float>(std::abs(c.high - c.low)) * c.in[k] +
                                   static_cast<float>(std::min(c.low, c.high));
            EXPECT_EQ(static_cast<int>(expected), c.out[k]);
            out.push_back({0xB0, 1, c.out[k]});
        }
        // A note with the same data bytes must pass unscaled.
        in.push_back({0x90, 1, 1});
        out.push_back({0x90, 1, 1});
        m.run(in);
        EXPECT_EQ(m.outMsgs(), out) << c.low << " " << c.high;
    }
}

} // namespace midi_cc_type_remapper_test
} // namespace kestro
