/*
 * Runs the system report twice under a log capture. The first call must log the machine's details
 * in a fixed order and fill the process-wide timer, CPU count and processor flags; the second must
 * log nothing, because the report is done once per process.
 */
#include "platform/cpu/ProcessorFeatures.h"
#include "plugin/app/SystemReport.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/plugin/app/AppFixture.h"

#include <regex>

namespace kestro::test {
namespace system_report_test {

class SystemReportTest : public AppFixture {};

TEST_F(SystemReportTest, TheReportLogsTheMachineInOrderOncePerProcess) {
    LogCapture log;
    runSystemReport();
    const std::vector<std::string> messages = log.messages();
    const auto missing =
        missingInOrder(messages, {"TIMER METHOD: clock_gettime(CLOCK_MONOTONIC)", "Detecting CPU speed: ", "Active CPUs: ",
                                  "MMX: ", "Testing random numbers: ", "Math assessments--------",
                                  "Math assessments passed", "Initialising System Done!"});
    // The streamed operands are evaluated only when the expectation fails, so missing is
    // dereferenced only when it holds a text.
    EXPECT_FALSE(missing) << *missing << joinedLines(messages);
    EXPECT_EQ(secondsPerTick, 1e-9);
    EXPECT_GE(activeCPUCount, 1);

    const std::regex flags(R"(MMX: [01] SSE: [01] SSE2: [01] SSE3: [01] AVX1 : [01])");
    const std::regex random(R"(Testing random numbers: (\S+ ){3}\S+)");
    // regex_match must cover the whole message, so a line with extra text would not count.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [&](auto& m) { return std::regex_match(m, flags); }), 1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [&](auto& m) { return std::regex_match(m, random); }), 1);

    const ProcessorFeatures current = ProcessorFeatures::current();
    EXPECT_EQ(current.sse2, hasSSE2);
    EXPECT_EQ(current.avx, hasAVX);

    log.clear();
    runSystemReport();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(systemReportDone());
}

} // namespace system_report_test
} // namespace kestro::test
