/*
 * Probes the machine at start-up, logs the findings and leaves them in globals for the rest of the
 * program. runSystemReport() does all of it in one pass, guarded by gReportDone. Facts the system
 * can't supply fall back to a default or go unlogged, and none of them stops the run. It also
 * seeds std::rand(), so code that wants varied random numbers must run after it.
 */
#include "plugin/app/SystemReport.h"

#include "platform/cpu/ProcessorFeatures.h"
#include "platform/log/TraceLog.h"
#include "platform/sysinfo/SystemInfo.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace kestro {

double secondsPerTick = 1e-9;
double cpuSpeedMHz = 0.0;
int activeCPUCount = 1;
bool hasMMX = false, hasSSE = false, hasSSE2 = false, hasSSE3 = false, hasAVX = false;

namespace {

bool gReportDone = false;

// Joins the parts into one log line with default stream formatting, so flags print as 1 or 0 and a
// speed of 2400.0 prints as 2400.
template <typename... Parts>
void logParts(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    TraceLog::info(line.str());
}

// Whole numbers survive any rounding mode, so this only fails on a broken
// float-to-integer conversion.
bool mathAssessmentsPass() {
    // 65536 and -65537 don't fit in 16 bits, so a conversion that kept only a short would be
    // caught too.
    static constexpr float kValues[9] = {3.0f, 4.0f, -4.0f, -5.0f, 65536.0f, -65537.0f, -1.0f, -1.0f, -1.0f};
    for (float value : kValues) {
        if (static_cast<float>(std::lrintf(value)) != value)
            return false;
    }
    return true;
}

} // namespace

bool systemReportDone() { return gReportDone; }

void resetSystemReportForTests() { gReportDone = false; }

void runSystemReport() {
    if (gReportDone)
        return;
    gReportDone = true;

    TraceLog::info("TIMER METHOD: clock_gettime(CLOCK_MONOTONIC)");
    // Set again here so that a repeated run can't keep an earlier count when activeCPUs() has no
    // answer.
    activeCPUCount = 1;
    if (const auto hz = SystemInfo::cpuFrequencyHz()) {
        cpuSpeedMHz = static_cast<double>(*hz) * 1e-6;
    } else {
        TraceLog::error("cpuinfo_max_freq - /proc/cpuinfo cpu MHz failed");
        cpuSpeedMHz = 0.0;
    }
    secondsPerTick = 1e-9;
    logParts("Detecting CPU speed: ", cpuSpeedMHz, " Mhz");
    if (const auto active = SystemInfo::activeCPUs())
        activeCPUCount = *active;
    if (const auto physical = SystemInfo::physicalCPUs())
        logParts("Physical CPUs: ", *physical);
    if (const auto logical = SystemInfo::logicalCPUs())
        logParts("Logical CPUs: ", *logical);
    logParts("Active CPUs: ", activeCPUCount);

    const ProcessorFeatures features = ProcessorFeatures::probe();
    hasSSE3 = features.sse3;
    hasSSE2 = features.sse2;
    hasSSE = features.sse;
    hasMMX = features.mmx;
    hasAVX = features.avx;
    // Publishes the same probe result the flags above were copied from, so both views agree.
    ProcessorFeatures::setCurrent(features);
    logParts("MMX: ", hasMMX, " SSE: ", hasSSE, " SSE2: ", hasSSE2, " SSE3: ", hasSSE3, " AVX1 : ", hasAVX);

    TraceLog::info(SystemInfo::osVersion());
    if (const auto model = SystemInfo::machineModel())
        TraceLog::info("Machine model: " + model->substr(0, 255));

    // Seeds before the four test draws below, which use up the first numbers of the sequence. The
    // seed changes once a second, so two runs within the same second draw the same numbers.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::ostringstream random;
    random << "Testing random numbers:";
    for (int i = 0; i < 4; ++i)
        random << ' ' << static_cast<double>(std::rand()) / 2147483647.0;
    TraceLog::info(random.str());

    TraceLog::info("Math assessments--------");
    // A failure is only logged; start-up carries on.
    TraceLog::info(mathAssessmentsPass() ? "Math assessments passed" : "Math assessments FAILED!!!!");
    TraceLog::info("Initialising System Done!");
}

} // namespace kestro
