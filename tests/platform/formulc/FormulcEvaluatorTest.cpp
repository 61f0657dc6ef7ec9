/*
 * Runs compiled formulas through the per-sample form formu_value2 and the array form
 * formu_valueArrayXYZ and checks that they agree, stay inside their working memory, allocate
 * nothing and can run on several threads at once. The two reach a registered function by different
 * ways: the per-sample form looks it up in the table it is handed, while the array form calls the
 * registered address. A test that uses such names therefore calls registeredEntries before it
 * compiles, and gives the per-sample form a table with matching entries.
 */
#include "tests/platform/formulc/CompiledText.h"

#include "tests/fixtures/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestro::formulc::test {
namespace formulc_evaluator_test {

// twice and thrice share a signature but not a result, so a test can tell which of them was
// called.
double twice(double v) { return 2.0 * v; }
double thrice(double v) { return 3.0 * v; }
// Has the shape that flag 1 stands for, with the user pointer ahead of the argument. It reads
// through that pointer, so a formula that calls it must be evaluated with the address of a double.
double scaled(void* user, double v) { return *static_cast<const double*>(user) * v; }
double hypotenuse(double a, double b) { return std::hypot(a, b); }
double seven() { return 7.0; }
double sum4(double a, double b, double c, double d) { return a + b + c + d; }

// Every registration of this test program happens here, once, in this
// order, so the entries they take are known.
const std::array<int, 5>& registeredEntries() {
    // The static local registers on the first call only, and a braced list is evaluated from left
    // to right. twice therefore takes entry 20 and sum4, the fifth, entry 24. Tests that need
    // these names call this function themselves, so they also work alone or in another order.
    static const std::array<int, 5> entries = {
        formu_fnew("twice", reinterpret_cast<void*>(&twice), 1, 0),
        formu_fnew("scaled", reinterpret_cast<void*>(&scaled), 1, 1),
        formu_fnew("hyp", reinterpret_cast<void*>(&hypotenuse), 2, 0),
        formu_fnew("seven", reinterpret_cast<void*>(&seven), 0, 0),
        formu_fnew("sum4", reinterpret_cast<void*>(&sum4), 4, 0),
    };
    return entries;
}

// A table as a module hands it over: the registered functions at their entries.
std::vector<FormulaFunctionEntry> tableOfRegistered() {
    // Entries that are not filled in below keep a null function, for which the per-sample form
    // answers NaN.
    std::vector<FormulaFunctionEntry> table(FORMULC_TABLE_ENTRIES, FormulaFunctionEntry{});
    const auto& e = registeredEntries();
    // The count and flag repeat those given at registration. The per-sample form compares the
    // count with the compiled call and gives NaN when they differ.
    table[e[0]] = {nullptr, reinterpret_cast<void*>(&twice), 1, 0};
    table[e[1]] = {nullptr, reinterpret_cast<void*>(&scaled), 1, 1};
    table[e[2]] = {nullptr, reinterpret_cast<void*>(&hypotenuse), 2, 0};
    table[e[3]] = {nullptr, reinterpret_cast<void*>(&seven), 0, 0};
    table[e[4]] = {nullptr, reinterpret_cast<void*>(&sum4), 4, 0};
    return table;
}

// Both evaluators over the same inputs: the array form's results and the
// per-sample results rounded to float.
struct BothForms {
    std::vector<float> array;
    std::vector<float> perSample;
};

// x, y and z must have the same length, since n comes from x alone. Each per-sample result is
// rounded from double to float once, at the very end, so an array form that rounded earlier could
// differ in the last bit. The user pointer is null, which rules out formulas that call scaled.
BothForms evaluateBoth(const CompiledFormula& f, const std::vector<float>& x, const std::vector<float>& y,
                       const std::vector<float>& z, const FormulaFunctionEntry* table) {
    const int n = static_cast<int>(x.size());
    BothForms out{std::vector<float>(x.size()), std::vector<float>(x.size())};
    const float* inputs[3] = {x.data(), y.data(), z.data()};
    ArrayAreas areas;
    EXPECT_EQ(formu_valueArrayXYZ(&f, inputs, out.array.data(), n, areas.record), n);
    WorkingMemory memory;
    for (int i = 0; i < n; ++i)
        out.perSample[i] = static_cast<float>(formu_value2(&f, table, memory.bytes, nullptr, x[i], y[i], z[i]));
    return out;
}

// The fixed seed repeats the same samples in each run, and a seed of its own for each variable
// keeps x, y and z different.
std::vector<float> randomSignal(std::size_t n, unsigned seed, float range) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-range, range);
    std::vector<float> v(n);
    for (float& s : v)
        s = d(rng);
    return v;
}

// "sum4(1,1,1,1+2*sum4(1,1,1,1+2*( ... x ... )))": five values wait at
// every level, so levels deep the stack holds 5 * levels + 1 values.
std::string stackHeavyFormula(int levels) {
    // Builds from the inside out: one level gives sum4(1,1,1,1+2*x). While x is loaded, the values
    // 1, 1, 1, 1 and 2 are waiting, which makes 5 * 1 + 1 = 6.
    std::string text = "x";
    for (int i = 0; i < levels; ++i)
        text = "sum4(1,1,1,1+2*" + text + ")";
    return text;
}

TEST(FormulcEvaluatorTest, RegisteredNamesTakeEntriesFromTwentyInOrder) {
    EXPECT_EQ(registeredEntries(), (std::array<int, 5>{20, 21, 22, 23, 24}));
    // Registering a name again keeps its entry.
    EXPECT_EQ(formu_fnew("twice", reinterpret_cast<void*>(&twice), 1, 0), 20);
    EXPECT_STREQ(formu_fget_error(), "");
    // Refused: built-in names, bad names, bad counts, flags and addresses; no entry is used up.
    const struct {
        const char* name;
        void* function;
        int arguments;
        int flag;
    } refused[] = {{"sin", reinterpret_cast<void*>(&twice), 1, 0}, {"pi", reinterpret_cast<void*>(&seven), 0, 0},
                   {"2x", reinterpret_cast<void*>(&twice), 1, 0},  {"", reinterpret_cast<void*>(&twice), 1, 0},
                   {nullptr, reinterpret_cast<void*>(&twice), 1, 0}, {"five", reinterpret_cast<void*>(&twice), 5, 0},
                   {"neg", reinterpret_cast<void*>(&twice), -1, 0}, {"flag2", reinterpret_cast<void*>(&twice), 1, 2},
                   {"nothing", nullptr, 1, 0}};
    for (const auto& r : refused) {
        EXPECT_EQ(formu_fnew(r.name, r.function, r.arguments, r.flag), -1) << (r.name ? r.name : "(null)");
        EXPECT_STRNE(formu_fget_error(), "");
    }
    // 25 comes right after sum4's 24, so none of the refused registrations took an entry.
    EXPECT_EQ(formu_fnew("next", reinterpret_cast<void*>(&twice), 1, 0), 25);
}

TEST(FormulcEvaluatorTest, PerSampleCallsGoThroughTheGivenTableArrayThroughTheRegisteredAddress) {
    registeredEntries();
    CompiledText compiled("twice(x)");
    ASSERT_TRUE(compiled.ok()) << compiled.message;
    // The module's table may hold another function at the entry than the one registered.
    std::vector<FormulaFunctionEntry> table(FORMULC_TABLE_ENTRIES, FormulaFunctionEntry{});
    // Entry 20 is the one that twice was registered at, so the compiled call reaches thrice here
    // and gives 3 * 2 = 6.
    table[20] = {nullptr, reinterpret_cast<void*>(&thrice), 1, 0};
    WorkingMemory memory;
    EXPECT_EQ(formu_value2(&compiled.formula, table.data(), memory.bytes, nullptr, 2.0f, 0, 0), 6.0);
    const float x[1] = {2.0f};
    const float* inputs[3] = {x, nullptr, nullptr};
    float out[1] = {};
    ArrayAreas areas;
    EXPECT_EQ(formu_valueArrayXYZ(&compiled.formula, inputs, out, 1, areas.record), 1);
    // The array form takes no table and calls twice at its registered address: 2 * 2 = 4.
    EXPECT_EQ(out[0], 4.0f);

    // A missing table, an empty entry or a count that does not match gives NaN, not a wild call.
    EXPECT_TRUE(std::isnan(formu_value2(&compiled.formula, nullptr, memory.bytes, nullptr, 2.0f, 0, 0)));
    table[20] = {nullptr, nullptr, 1, 0};
    EXPECT_TRUE(std::isnan(formu_value2(&compiled.formula, table.data(), memory.bytes, nullptr, 2.0f, 0, 0)));
    // The call was compiled with one argument. Following this entry would call a function of two
    // arguments through the wrong type.
    table[20] = {nullptr, reinterpret_cast<void*>(&hypotenuse), 2, 0};
    EXPECT_TRUE(std::isnan(formu_value2(&compiled.formula, table.data(), memory.bytes, nullptr, 2.0f, 0, 0)));
}

TEST(FormulcEvaluatorTest, FlagOneEntriesReceiveTheUserPointerFirst) {
    registeredEntries();
    const auto table = tableOfRegistered();
    CompiledText compiled("scaled(x) + hyp(3, 4) * seven() + sum4(1, 2, 3, y)");
    ASSERT_TRUE(compiled.ok()) << compiled.message;
    double factor = 10.0;
    WorkingMemory memory;
    // 10 * 0.5 = 5, then 5 * 7 = 35, then 1 + 2 + 3 + 4 = 10. The numbers are exact in double, so
    // plain equality holds.
    EXPECT_EQ(formu_value2(&compiled.formula, table.data(), memory.bytes, &factor, 0.5f, 4.0f, 0), 5.0 + 35.0 + 10.0);
    // Argument counts of registered functions are checked at compile time.
    CompiledText wrong("hyp(1)");
    EXPECT_EQ(wrong.error, 0);
    EXPECT_NE(wrong.message.find("hyp takes 2 arguments, not 1"), std::string::npos) << wrong.message;
}

TEST(FormulcEvaluatorTest, ArrayAndPerSampleFormsAgreeAfterRoundingToFloat) {
    registeredEntries();
    const auto table = tableOfRegistered();
    // Samples lie between -4 and 4, so asin(x/4) stays in its domain, while sqrt(y) turns to NaN
    // for negative y and x/0 to an infinity. Both forms have to agree on these results as well.
    const std::vector<std::string> all = {
        "x+y+z", "x*y-z/3", "sin(x)*cos(y)+tan(z/10)", "exp(x)-log(abs(y)+1)+sqrt(abs(z))",
        "-x^2+2^-y", "atan2(x,y)+min(x,z)-max(y,z)", "pow(abs(x),y)", "floor(x*10)+ceil(y*10)",
        "asin(x/4)+acos(y/4)+atan(z)", "sinh(x)+cosh(y)-tanh(z)", "1/x", "twice(x)+hyp(y,z)+seven()",
        "x/0", "sqrt(y)", stackHeavyFormula(10),
        stackHeavyFormula(99),  // 496 values deep: the shortest runs
    };
    for (const std::string& text : all) {
        CompiledText compiled(text);
        ASSERT_TRUE(compiled.ok()) << text << ": " << compiled.message;
        // Lengths 1, 7 and 65 are no multiples of 8 or 64, so an array form that works in runs
        // must also handle a short last run.
        for (std::size_t n : {1u, 7u, 64u, 65u, 200u}) {
            const BothForms r = evaluateBoth(compiled.formula, randomSignal(n, 1, 4.0f), randomSignal(n, 2, 4.0f),
                                             randomSignal(n, 3, 4.0f), table.data());
            for (std::size_t i = 0; i < n; ++i) {
                // NaN is unequal even to itself, so EXPECT_EQ would fail where both forms rightly
                // give NaN.
                if (std::isnan(r.perSample[i]))
                    EXPECT_TRUE(std::isnan(r.array[i])) << text << " at " << i;
                else
                    EXPECT_EQ(r.array[i], r.perSample[i]) << text << " at " << i << " of " << n;
            }
        }
    }
}

TEST(FormulcEvaluatorTest, ADeepFormulaRunsInTheWorkingMemoryAndAMemoryHungryOneIsRefused) {
    registeredEntries();
    const auto table = tableOfRegistered();
    // 99 levels: 496 values, 3968 bytes. Level k is 4 + 2 * level k-1, so at x = 0
    // the value is 2^(99+2) - 4 (rounded).
    CompiledText deep(stackHeavyFormula(99));
    ASSERT_TRUE(deep.ok()) << deep.message;
    WorkingMemory memory;
    // Level 1 gives 4 = 2^3 - 4 and level 2 gives 4 + 2 * 4 = 12 = 2^4 - 4. Near 2^101
    // neighbouring doubles are at least 2^48 apart, so the 4 vanishes in the rounding.
    EXPECT_DOUBLE_EQ(formu_value2(&deep.formula, table.data(), memory.bytes, nullptr, 0, 0, 0),
                     std::ldexp(1.0, 101) - 4.0);
    // 101 levels: 506 values do not fit 4000 bytes.
    CompiledText tooDeep(stackHeavyFormula(101));
    // 506 values of 8 bytes need 4048 bytes. 101 levels are still below the nesting limit of 128,
    // so it is the memory that decides here, and it does so at compile time. The exact position is
    // left open: 0 or more already means a refusal.
    EXPECT_GE(tooDeep.error, 0);
    EXPECT_NE(tooDeep.message.find("more than 4000 bytes of working memory"), std::string::npos) << tooDeep.message;
}

TEST(FormulcEvaluatorTest, EvaluatorsWriteOnlyInsideTheirMemory) {
    registeredEntries();
    const auto table = tableOfRegistered();
    CompiledText deep(stackHeavyFormula(99));
    ASSERT_TRUE(deep.ok()) << deep.message;
    constexpr unsigned char kCanary = 0xa5;
    constexpr std::size_t kGuard = 64;

    // The formula fills 3968 of the 4000 bytes, so a stack that ran a few values too far would
    // reach the guard. The guard in front is a multiple of 8 bytes long, which keeps the area
    // aligned as the evaluator demands.
    alignas(8) unsigned char single[kGuard + FORMULC_AREA_BYTES + kGuard];
    std::memset(single, kCanary, sizeof single);
    formu_value2(&deep.formula, table.data(), single + kGuard, nullptr, 1, 2, 3);
    for (std::size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(single[i], kCanary) << i;
        ASSERT_EQ(single[kGuard + FORMULC_AREA_BYTES + i], kCanary) << i;
    }

    // Eight areas with guards between them, one output with a guard after it.
    constexpr std::size_t kStride = FORMULC_AREA_BYTES + kGuard;
    // Storage of doubles gives the alignment the areas need. One stride is 4000 + 64 = 4064 bytes,
    // again a multiple of 8, and the guard behind one area is also the guard in front of the next.
    std::vector<double> block((kGuard + FORMULC_ARRAY_AREAS * kStride) / sizeof(double));
    auto* bytes = reinterpret_cast<unsigned char*>(block.data());
    std::memset(bytes, kCanary, block.size() * sizeof(double));
    void* record[FORMULC_ARRAY_AREAS];
    for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
        record[a] = bytes + kGuard + a * kStride;
    // 37 is prime, so a run length from 2 to 36 leaves a shorter last run. Writing that run at
    // full length would touch the 8 floats kept behind the output.
    const int n = 37;
    const std::vector<float> x = randomSignal(n, 4, 1.0f);
    const float* inputs[3] = {x.data(), nullptr, nullptr};
    std::vector<float> out(n + 8, -1.0f);
    EXPECT_EQ(formu_valueArrayXYZ(&deep.formula, inputs, out.data(), n, record), n);
    for (std::size_t i = 0; i < kGuard; ++i)
        ASSERT_EQ(bytes[i], kCanary) << i;
    for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
        for (std::size_t i = 0; i < kGuard; ++i)
            ASSERT_EQ(bytes[kGuard + a * kStride + FORMULC_AREA_BYTES + i], kCanary) << a << " " << i;
    for (int i = n; i < n + 8; ++i)
        EXPECT_EQ(out[i], -1.0f) << i;
}

TEST(FormulcEvaluatorTest, EvaluationDoesNotAllocate) {
    if (!kestro::test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    registeredEntries();
    const auto table = tableOfRegistered();
    CompiledText compiled("sin(x)*y+twice(z)^2-hyp(x,y)+min(x,z)");
    ASSERT_TRUE(compiled.ok()) << compiled.message;
    const std::vector<float> x = randomSignal(512, 5, 1.0f);
    const float* inputs[3] = {x.data(), x.data(), x.data()};
    std::vector<float> out(512);
    ArrayAreas areas;
    WorkingMemory memory;
    double sum = 0.0;
    // Counting starts once the formula, table, buffers and areas exist, so what runs from here to
    // the check is evaluation alone.
    kestro::test::AllocationCounter counter;
    for (int i = 0; i < 512; ++i)
        sum += formu_value2(&compiled.formula, table.data(), memory.bytes, nullptr, x[i], x[i], x[i]);
    formu_valueArrayXYZ(&compiled.formula, inputs, out.data(), 512, areas.record);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(FormulcEvaluatorTest, EvaluatorsAreReentrant) {
    CompiledText compiled("sin(x)*y+z^2");
    ASSERT_TRUE(compiled.ok()) << compiled.message;
    const std::vector<float> x = randomSignal(4096, 6, 2.0f);
    // Each call has its own working memory, areas and output, while the formula and the input
    // samples are shared and only read. Two threads evaluating one formula must not share a
    // WorkingMemory or ArrayAreas.
    auto run = [&](std::vector<double>& results) {
        WorkingMemory memory;
        ArrayAreas areas;
        std::vector<float> out(x.size());
        const float* inputs[3] = {x.data(), x.data(), x.data()};
        for (int pass = 0; pass < 20; ++pass) {
            formu_valueArrayXYZ(&compiled.formula, inputs, out.data(), static_cast<int>(x.size()), areas.record);
            // Adding the two forms' results lets one comparison cover both evaluators.
            for (std::size_t i = 0; i < x.size(); ++i)
                results[i] = formu_value2(&compiled.formula, nullptr, memory.bytes, nullptr, x[i], x[i], x[i]) + out[i];
        }
    };
    std::vector<double> a(x.size()), b(x.size()), alone(x.size());
    // This run ends before a thread starts and serves as the reference. The same steps on the same
    // inputs give the same bits, so the vectors are compared exactly; no result is NaN, which
    // would break that equality.
    run(alone);
    std::thread first([&] { run(a); });
    std::thread second([&] { run(b); });
    first.join();
    second.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

} // namespace formulc_evaluator_test
} // namespace kestro::formulc::test
