/*
 * Checks how the formula compiler and both evaluators answer bad input. Malformed, overlong and
 * too deeply nested texts go through expectRefused, which compiles them with CompiledText and
 * compares the error position and message. Other tests hand zeroed records, null pointers and
 * misaligned memory straight to the library and expect NaN from the per-sample form and -1 from
 * the array form. The error text is state kept per thread, so it has to be read before the same
 * thread compiles again.
 */
#include "tests/platform/formulc/CompiledText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace kestro::formulc::test {
namespace formulc_error_test {

// position counts bytes from 0. It is where the offending token begins or, when something is
// missing, where it was expected.
struct ErrorCase {
    const char* text;
    int position;
    const char* problem;  // part of the error text
};

// A refusal must leave no program in the record and a message that begins with the position. rfind
// with start 0 can match only at the beginning, so a result of 0 means the prefix is there.
void expectRefused(const std::string& text, int position, const char* problem) {
    CompiledText compiled(text);
    EXPECT_EQ(compiled.error, position) << text;
    EXPECT_EQ(compiled.formula.program, nullptr) << text;
    const std::string prefix = "error at byte " + std::to_string(position) + ": ";
    EXPECT_EQ(compiled.message.rfind(prefix, 0), 0u) << text << ": " << compiled.message;
    EXPECT_NE(compiled.message.find(problem), std::string::npos) << text << ": " << compiled.message;
}

TEST(FormulcErrorTest, FaultsAreNamedAtTheirBytePosition) {
    // A wrong argument count is reported where the function's name begins, so sin(1,2) gives 0. In
    // (1,2) the comma itself at byte 2 is the fault, because plain parentheses are no argument
    // list. A character of several bytes is named by its first one, as 0xc3 shows.
    const ErrorCase cases[] = {
        {"", 0, "empty"},
        {"   ", 3, "empty"},
        {"1+", 2, "ends where a value is expected"},
        {"*2", 0, "value is expected"},
        {"1 2", 2, "operator is missing"},
        {"foo", 0, "unknown name foo"},
        {"x+Y", 2, "unknown name Y"},
        {"1,2", 1, "comma outside a function call"},
        {"(1,2)", 2, "comma outside a function call"},
        {"min((1,2),3)", 6, "comma outside a function call"},
        {"sin(1,2)", 0, "sin takes 1 argument, not 2"},
        {"atan2(1)", 0, "atan2 takes 2 arguments, not 1"},
        {"sin()", 0, "sin takes 1 argument, not 0"},
        {"min(1,)", 6, "value is expected"},
        {"min(,1)", 4, "value is missing before ','"},
        {"(1+2", 4, "the '(' at byte 0 is never closed"},
        {"1+2)", 3, "')' without a matching '('"},
        {"2e", 0, "exponent has no digits"},
        {"2e+", 0, "exponent has no digits"},
        {"1.2.3", 0, "malformed number"},
        {"3x", 0, "malformed number"},
        {"1 $ 2", 2, "unexpected character '$'"},
        {"x\x01", 1, "unexpected byte 0x01"},
        {"\xc3\xa9", 0, "unexpected byte 0xc3"},
        {"sin", 0, "sin needs its arguments in parentheses"},
        {"2*sin+1", 2, "sin needs its arguments in parentheses"},
        {"foo(1)", 0, "unknown function foo"},
        {"x(1)", 0, "unknown function x"},
        {"pi(1)", 0, "unknown function pi"},
    };
    for (const ErrorCase& c : cases)
        expectRefused(c.text, c.position, c.problem);
}

TEST(FormulcErrorTest, TextLengthIsLimited) {
    // "0+0+...+0 ": 4096 bytes compile, one more byte does not.
    std::string text = "0";
    // From 1 byte in steps of 2 the text reaches 4095 bytes; another pair would make 4097. The
    // blank added by resize fills it to exactly 4096, so trailing blanks count toward the limit as
    // well.
    while (text.size() + 2 <= FORMULC_MAX_TEXT)
        text += "+0";
    text.resize(FORMULC_MAX_TEXT, ' ');
    EXPECT_TRUE(CompiledText(text).ok());
    expectRefused(text + " ", FORMULC_MAX_TEXT, "longer than 4096 bytes");
}

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(FormulcErrorTest, NestingIsLimitedTo128Levels) {
    const int n = FORMULC_MAX_DEPTH;
    struct DepthCase {
        std::string allowed;
        std::string refused;
        int position;  // of the level past the limit
    };
    // The position follows from the width of a level, with n = 128. A minus or parenthesis is one
    // byte, so the 129th is at byte 128. For 2^ the fault is at the operator, after 128 pairs and
    // a digit: 2 * 128 + 1 = 257. For sin( it is at the parenthesis, the fourth byte: 4 * 128 + 3
    // = 515. In the last row 64 pairs of parenthesis and sign use up 128 levels, so both kinds
    // share one count.
    const DepthCase cases[] = {
        {repeated("-", n) + "1", repeated("-", n + 1) + "1", n},
        {repeated("(", n) + "1" + repeated(")", n), repeated("(", n + 1) + "1" + repeated(")", n + 1), n},
        {repeated("2^", n) + "1", repeated("2^", n + 1) + "1", 2 * n + 1},
        {repeated("sin(", n) + "1" + repeated(")", n), repeated("sin(", n + 1) + "1" + repeated(")", n + 1), 4 * n + 3},
        {repeated("(-", n / 2) + "1" + repeated(")", n / 2), repeated("(-", n / 2) + "(1" + repeated(")", n / 2 + 1),
         n},
    };
    for (const DepthCase& c : cases) {
        CompiledText allowed(c.allowed);
        EXPECT_TRUE(allowed.ok()) << c.allowed << ": " << allowed.message;
        expectRefused(c.refused, c.position, "nested more than 128 levels deep");
    }
}

TEST(FormulcErrorTest, AFailedCompileLeavesNoProgramAndDestroyingAZeroedRecordIsHarmless) {
    // memset clears padding bytes too, which lets memcmp compare whole records. The second record
    // stays zeroed as the reference for the later comparisons.
    CompiledFormula zeroed;
    std::memset(&zeroed, 0, sizeof zeroed);
    formu_destrf(&zeroed);
    formu_destrf(nullptr);
    CompiledFormula again;
    std::memset(&again, 0, sizeof again);
    EXPECT_EQ(std::memcmp(&zeroed, &again, sizeof zeroed), 0);

    int error = 0;
    CompiledFormula good = formu_translate("x+1", "xyz", nullptr, &error);
    EXPECT_EQ(error, -1);
    EXPECT_NE(good.program, nullptr);
    formu_destrf(&good);
    EXPECT_EQ(std::memcmp(&good, &again, sizeof good), 0);
    formu_destrf(&good);  // a second release finds a zeroed record

    // Evaluating a record without a formula answers NaN and writes nothing.
    WorkingMemory memory;
    EXPECT_TRUE(std::isnan(formu_value2(&good, nullptr, memory.bytes, nullptr, 1, 2, 3)));
    float out[4] = {7, 7, 7, 7};
    const float in[4] = {};
    const float* inputs[3] = {in, in, in};
    ArrayAreas areas;
    // The array form returns the number of samples it wrote, so -1 cannot be mistaken for a
    // result.
    EXPECT_EQ(formu_valueArrayXYZ(&good, inputs, out, 4, areas.record), -1);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(FormulcErrorTest, BadArgumentsAreRefusedNotFollowed) {
    int error = 0;
    int length = 0;
    CompiledFormula f = formu_translate(nullptr, "xyz", &length, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(f.program, nullptr);
    // The list of variables is refused for a fourth letter, a repeated letter or a character that
    // is no letter. The position is then 0, although the text itself would compile.
    for (const char* variables : {"xyzw", "xx", "x1"}) {
        f = formu_translate("1", variables, nullptr, &error);
        EXPECT_EQ(error, 0) << variables;
        EXPECT_EQ(f.program, nullptr) << variables;
    }
    // No variables at all is a formula of constants.
    CompiledText constant("1+1", nullptr);
    EXPECT_TRUE(constant.ok());

    CompiledText ok("x+y");
    ASSERT_TRUE(ok.ok());
    WorkingMemory memory;
    EXPECT_TRUE(std::isnan(formu_value2(&ok.formula, nullptr, nullptr, nullptr, 1, 2, 3)));
    // One byte past an aligned start is misaligned for the doubles kept there, so the address is
    // refused like a null one.
    EXPECT_TRUE(std::isnan(formu_value2(&ok.formula, nullptr, memory.bytes + 1, nullptr, 1, 2, 3)));
    const float in[2] = {1, 2};
    const float* missingY[3] = {in, nullptr, in};
    float out[2] = {};
    ArrayAreas areas;
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, missingY, out, 2, areas.record), -1);
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, nullptr, out, 2, areas.record), -1);
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, missingY, nullptr, 2, areas.record), -1);
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, missingY, out, 2, nullptr), -1);
    const float* xy[3] = {in, in, nullptr};  // z is not read by x+y
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, xy, out, 2, areas.record), 2);
    // x and y read the same buffer, so sample 1 is 2 + 2 = 4.
    EXPECT_EQ(out[1], 4.0f);
    // Zero samples is a valid request and gives 0, not -1.
    EXPECT_EQ(formu_valueArrayXYZ(&ok.formula, xy, out, 0, areas.record), 0);
}

TEST(FormulcErrorTest, TheErrorTextIsPerThreadAndUnchangedByReading) {
    CompiledText bad("1+");
    const std::string mine = formu_fget_error();
    EXPECT_EQ(mine, bad.message);
    std::string theirs;
    // With one buffer for all threads, the message about foo would replace the one about 1+, and
    // the comparison after the join would fail.
    std::thread other([&] {
        CompiledText otherBad("foo");
        theirs = formu_fget_error();
    });
    other.join();
    EXPECT_NE(theirs.find("unknown name foo"), std::string::npos) << theirs;
    EXPECT_EQ(std::string(formu_fget_error()), mine);
    EXPECT_EQ(std::string(formu_fget_error()), mine);
    CompiledText good("x");
    // A successful compile clears the text, so an old message does not outlive it.
    EXPECT_STREQ(formu_fget_error(), "");
}

} // namespace formulc_error_test
} // namespace kestro::formulc::test
