#pragma once

namespace kestro {

// Seconds per host-clock tick (the clock counts nanoseconds).
extern double secondsPerTick;
// Processor clock in MHz, 0 when unknown; only logged.
extern double cpuSpeedMHz;
// Processors online, 1 when unknown; only logged.
extern int activeCPUCount;
// Instruction-set extensions of the processor; also handed to the DSP
// contexts through ProcessorFeatures.
extern bool hasMMX, hasSSE, hasSSE2, hasSSE3, hasAVX;

// Start-up, main thread, once per process: logs the machine (speed, counts,
// extensions, system version, model), fixes secondsPerTick, seeds the
// standard random generator and runs the arithmetic self-test. Later calls
// do nothing.
void runSystemReport();
bool systemReportDone();

// Tests only: lets the next runSystemReport run again.
void resetSystemReportForTests();

} // namespace kestro
