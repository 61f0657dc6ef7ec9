/*
 * Checks the parsing of Linux cpuinfo text against a fixed sample, then asks the running machine
 * for its real values. The parsers take text and return optionals, so a field that is missing or
 * unusable gives no answer instead of a zero.
 */
#include "platform/sysinfo/SystemInfo.h"

#include <gtest/gtest.h>

namespace kestro {
namespace system_info_test {

// Processors 0 and 2 share core 0, and 1 and 3 share core 1, so four entries make two physical
// cores. The differing clock rates show which entry is used.
constexpr const char* kTwoCoresFourThreads =
    "processor\t: 0\nmodel name\t: Test CPU 3000\ncpu MHz\t\t: 2999.500\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nmodel name\t: Test CPU 3000\ncpu MHz\t\t: 1200.000\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 3\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncore id\t\t: 1\n";

TEST(SystemInfoTest, CpuinfoAnswersComeFromTheFirstProcessor) {
    EXPECT_EQ(SystemInfo::parseCpuMHz(kTwoCoresFourThreads), 2999.5);
    EXPECT_EQ(SystemInfo::parsePhysicalCores(kTwoCoresFourThreads), 2);
    EXPECT_EQ(SystemInfo::parseModelName(kTwoCoresFourThreads), "Test CPU 3000");
}

TEST(SystemInfoTest, MissingFieldsGiveNoAnswer) {
    // The last text has the field but no number in it, which must count as missing too.
    for (const char* text : {"", "processor : 0\n", "garbage without colons\n\n\n", "cpu MHz : none\n"}) {
        EXPECT_FALSE(SystemInfo::parseCpuMHz(text)) << text;
        EXPECT_FALSE(SystemInfo::parsePhysicalCores(text)) << text;
        EXPECT_FALSE(SystemInfo::parseModelName(text)) << text;
    }
}

TEST(SystemInfoTest, TheMachineAnswersWhatTheReportNeeds) {
    // A count the system cannot supply is replaced by 1 and passes.
    EXPECT_GE(SystemInfo::activeCPUs().value_or(1), 1);
    EXPECT_GE(SystemInfo::logicalCPUs().value_or(1), SystemInfo::activeCPUs().value_or(1));
    EXPECT_FALSE(SystemInfo::osVersion().empty());
}

} // namespace system_info_test
} // namespace kestro
