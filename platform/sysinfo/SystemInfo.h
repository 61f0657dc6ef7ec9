#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// What the start-up report asks of the machine: processor speed and counts,
// the system's version and the processor model. Read from /proc/cpuinfo,
// sysfs and sysconf; a question the system cannot answer gives nullopt.
// Any thread but the render thread (file reads).
class SystemInfo {
public:
    // Clock of processor 0 in Hz: its highest cpufreq rate, else the
    // "cpu MHz" of /proc/cpuinfo.
    static std::optional<std::uint64_t> cpuFrequencyHz();
    // Processors online now.
    static std::optional<std::int32_t> activeCPUs();
    // Distinct cores (physical id, core id) in /proc/cpuinfo.
    static std::optional<std::int32_t> physicalCPUs();
    // Processors configured.
    static std::optional<std::int32_t> logicalCPUs();
    // The kernel's name, release and version; never empty.
    static std::string osVersion();
    // The processor's "model name" in /proc/cpuinfo.
    static std::optional<std::string> machineModel();

    // The parsers behind the /proc/cpuinfo answers, for tests.
    static std::optional<double> parseCpuMHz(std::string_view cpuinfo);
    static std::optional<std::int32_t> parsePhysicalCores(std::string_view cpuinfo);
    static std::optional<std::string> parseModelName(std::string_view cpuinfo);
};

} // namespace kestro
