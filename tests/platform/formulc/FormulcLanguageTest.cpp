/*
 * Pins down the formula language by its results: how numbers, names, functions, operators and
 * blanks are read and what they evaluate to. Tables of texts and expected values go through
 * expectCases to valueOf, which compiles each text anew and evaluates a single sample. These
 * formulas call no registered function, so the evaluator gets a null table. One test changes the
 * locale of the whole process to show that numbers do not depend on it.
 */
#include "tests/platform/formulc/CompiledText.h"

#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestro::formulc::test {
namespace formulc_language_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These floats are exact in binary, so x*y*z is exactly 0.25 * -2 * 3 = -1.5.
constexpr float kX = 0.25f, kY = -2.0f, kZ = 3.0f;

struct Case {
    const char* text;
    double expected;
};

// Compiles text over x, y, z and evaluates it at (x, y, z) sample by sample.
double valueOf(const char* text, float x = kX, float y = kY, float z = kZ) {
    CompiledText compiled(text);
    EXPECT_TRUE(compiled.ok()) << text << ": " << compiled.message;
    WorkingMemory memory;
    // After a failed compile this still runs, and a record without a program evaluates to NaN.
    return formu_value2(&compiled.formula, nullptr, memory.bytes, nullptr, x, y, z);
}

// Values must match exactly, without a tolerance, except that 0.0 and -0.0 count as equal. NaN
// needs its own branch because it equals nothing.
void expectCases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        const double v = valueOf(c->text);
        if (std::isnan(c->expected))
            EXPECT_TRUE(std::isnan(v)) << c->text << " gave " << v;
        else
            EXPECT_EQ(v, c->expected) << c->text;
    }
}

TEST(FormulcLanguageTest, Numbers) {
    // Leading zeros do not mean octal, so 007 is 7. 1e999 exceeds the range of double and becomes
    // infinity instead of an error.
    const Case cases[] = {{"12", 12.0},    {"1.5", 1.5},     {".5", 0.5},      {"2e-3", 2e-3},  {"1E+6", 1e6},
                          {"1.", 1.0},     {"0.125e2", 12.5}, {"007", 7.0},    {"1e999", kInf}, {"3E0", 3.0}};
    expectCases(std::begin(cases), std::end(cases));
}

// Puts the process in a locale for a scope and back into "C" afterwards.
class ProcessLocale {
public:
    // setlocale returns null and changes nothing when it does not know the name, and set() passes
    // that on to the test.
    explicit ProcessLocale(const char* name) : set_(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    bool set() const { return set_; }

private:
    bool set_;
};

TEST(FormulcLanguageTest, NumbersAreReadInTheCLocaleWhateverTheProcesssLocale) {
    // A German locale (decimal comma) made for this test, where the system can.
    kestro::test::TempFolder folder;
    const std::string make = "localedef -i de_DE -f ISO-8859-1 '" + (folder / "de_DE") + "' >/dev/null 2>&1";
    // The path is tested first, so no command runs without a folder. A missing localedef or a
    // failed build gives a nonzero status and skips the test.
    if (folder.path().empty() || std::system(make.c_str()) != 0)
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // glibc searches LOCPATH for locales, so it has to be set before setlocale is called.
    // Destruction runs backwards: the locale returns to C before the variable and the folder go.
    kestro::test::ScopedEnv localePath("LOCPATH", folder.path());
    ProcessLocale german("de_DE");
    if (!german.set())
        GTEST_SKIP() << "the made locale cannot be set";
    // Without a comma in force, the cases below would pass without proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // strtod under this locale would stop at the point and read 1.5 as 1.
    const Case cases[] = {{"1.5", 1.5}, {"2.5e-1*4", 1.0}, {".25+x", 0.5}, {"1E+6", 1e6}};
    expectCases(std::begin(cases), std::end(cases));
    EXPECT_EQ(CompiledText("1,5").error, 1);
}

TEST(FormulcLanguageTest, NamesAreTheVariablesAndPi) {
    const Case cases[] = {{"x", kX}, {"y", kY}, {"z", kZ}, {"pi", M_PI}, {"x*y*z", double(kX) * kY * kZ}};
    expectCases(std::begin(cases), std::end(cases));
    // Case-sensitive, and only the letters given are variables.
    for (const char* text : {"X", "PI", "Pi", "w"})
        EXPECT_FALSE(CompiledText(text).ok()) << text;
    // Letters stand for the inputs by their place in the list: a is the first and b the second, so
    // a-b is 5 - 2 = 3.
    CompiledText onlyAB("a-b", "ab");
    ASSERT_TRUE(onlyAB.ok()) << onlyAB.message;
    WorkingMemory memory;
    EXPECT_EQ(formu_value2(&onlyAB.formula, nullptr, memory.bytes, nullptr, 5.0f, 2.0f, 0.0f), 3.0);
    EXPECT_FALSE(CompiledText("x", "ab").ok());
}

TEST(FormulcLanguageTest, FunctionsAreTheCLibrarys) {
    // The argument of sin(x) is widened to double, so the expected value is too; the float
    // overload of std::sin would give another result.
    const Case cases[] = {
        {"sin(0.5)", std::sin(0.5)},       {"cos(0.5)", std::cos(0.5)},     {"tan(0.5)", std::tan(0.5)},
        {"asin(0.5)", std::asin(0.5)},     {"acos(0.5)", std::acos(0.5)},   {"atan(0.5)", std::atan(0.5)},
        {"sinh(0.5)", std::sinh(0.5)},     {"cosh(0.5)", std::cosh(0.5)},   {"tanh(0.5)", std::tanh(0.5)},
        {"exp(0.5)", std::exp(0.5)},       {"log(0.5)", std::log(0.5)},     {"sqrt(0.5)", std::sqrt(0.5)},
        {"abs(-0.5)", 0.5},                {"floor(-0.5)", -1.0},           {"ceil(-0.5)", -0.0},
        {"atan2(1, -1)", std::atan2(1.0, -1.0)}, {"min(3, -4)", -4.0},      {"max(3, -4)", 3.0},
        {"pow(2, 0.5)", std::pow(2.0, 0.5)},     {"log(exp(2))", std::log(std::exp(2.0))},
        {"sin(x)", std::sin(double(kX))},  {"max(y, z)", kZ},
    };
    expectCases(std::begin(cases), std::end(cases));
}

TEST(FormulcLanguageTest, Precedence) {
    // A power binds tighter than a sign before it and groups from the right: -2^2 is -(2^2) = -4,
    // and 2^3^2 is 2^9 = 512. Its exponent may carry a sign of its own, so 2^-z^2 is 2^-(3^2) =
    // 2^-9. Division and subtraction group from the left: 8/4/2 is 2/2 = 1.
    const Case cases[] = {
        {"-2^2", -4.0},     {"2^-1", 0.5},     {"2^3^2", 512.0},  {"1+2*3", 7.0},    {"(1+2)*3", 9.0},
        {"8/4/2", 1.0},     {"8-4-2", 2.0},    {"10/2*5", 25.0},  {"2*-3", -6.0},    {"--2", 2.0},
        {"+-+2", -2.0},     {"-z^2", -9.0},    {"2*3^2", 18.0},   {"(-2)^2", 4.0},   {"2^(1+1)", 4.0},
        {"-2^-2", -0.25},   {"1-2+3", 2.0},    {"2^3*2", 16.0},   {"-(1+2)*3", -9.0}, {"2^-z^2", std::pow(2.0, -9.0)},
    };
    expectCases(std::begin(cases), std::end(cases));
}

TEST(FormulcLanguageTest, ArithmeticIsIEEEDouble) {
    // Numerical faults show up in the value and do not stop the evaluation. min and max ignore a
    // NaN operand, as fmin and fmax do, so max(0/0, 2) is 2.
    const Case cases[] = {
        {"1/0", kInf},           {"-1/0", -kInf},       {"log(0)", -kInf},     {"sqrt(-1)", kNaN},
        {"0/0", kNaN},           {"min(1, 0/0)", 1.0},  {"max(0/0, 2)", 2.0},  {"2^0.5", std::pow(2.0, 0.5)},
        {"(-8)^(1/3)", kNaN},    {"0^0", 1.0},          {"1e308*10", kInf},    {"0.1+0.2", 0.1 + 0.2},
    };
    expectCases(std::begin(cases), std::end(cases));
}

TEST(FormulcLanguageTest, BlanksTabsAndLineEndsBetweenTokens) {
    const Case cases[] = {{" 1 +\t2\n*\r\n3 ", 7.0}, {"min ( 1 ,\n2 )", 1.0}, {"\t-\t2 ^ 2", -4.0}};
    expectCases(std::begin(cases), std::end(cases));
}

TEST(FormulcLanguageTest, FloatInputsAreWidenedAndTheResultIsDouble) {
    // 0.1f widens to about 0.100000001, which is not the double 0.1.
    EXPECT_EQ(valueOf("x", 0.1f), double(0.1f));
    // Rounding to float at some point would miss the double nearest to 1/3.
    EXPECT_EQ(valueOf("x/3", 1.0f), 1.0 / 3.0);
}

TEST(FormulcLanguageTest, TheLengthOfTheTextIsReported) {
    CompiledText compiled("x + y");
    EXPECT_TRUE(compiled.ok());
    // Blanks count, so the text has 5 bytes.
    EXPECT_EQ(compiled.length, 5);
    EXPECT_EQ(compiled.message, "");
}

} // namespace formulc_language_test
} // namespace kestro::formulc::test
