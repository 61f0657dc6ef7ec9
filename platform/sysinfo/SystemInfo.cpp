/*
 * Answers questions about the processor and kernel from sysfs, /proc/cpuinfo, sysconf and uname.
 * The cpuinfo answers read the whole file into a string and hand it to a parser, and the parsers
 * share one line splitter that reports fields and block ends to a visitor. Nothing is cached, so
 * each call reads its source again.
 */
#include "platform/sysinfo/SystemInfo.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

namespace kestro {

namespace {

// An unreadable file and an empty one both give an empty string, which the parsers turn into
// nullopt.
std::string readWholeFile(const char* path) {
    std::ifstream in(path);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Calls visit(key, value) for every "key : value" line; a blank line ends a
// processor's block and is reported as an empty key.
template <typename Visit>
void forEachField(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos: the line is then the whole rest, and the empty
        // text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (trim(line).empty())
                visit(std::string_view(), std::string_view());
            continue;
        }
        // Only the first colon splits, so later ones stay in the value.
        visit(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
}

std::optional<std::int32_t> positive(long value) {
    // Covers sysconf's -1 on failure; zero and counts above 1048576 are also taken as unknown.
    if (value <= 0 || value > 1 << 20)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<double> SystemInfo::parseCpuMHz(std::string_view cpuinfo) {
    std::optional<double> result;
    forEachField(cpuinfo, [&](std::string_view key, std::string_view value) {
        if (result || key != "cpu MHz")
            return;
        // strtod needs a terminated string, which a view into the file does not give.
        const std::string text(value);
        char* end = nullptr;
        const double mhz = std::strtod(text.c_str(), &end);
        // A value that is no positive number leaves result empty, so the next processor's line
        // gets its turn.
        if (end != text.c_str() && mhz > 0.0)
            result = mhz;
    });
    return result;
}

std::optional<std::int32_t> SystemInfo::parsePhysicalCores(std::string_view cpuinfo) {
    // Hardware threads of one core share a pair and collapse here: blocks 0/0, 0/0, 0/1, 0/1 give
    // 2 cores.
    std::set<std::pair<std::string, std::string>> cores;
    std::string physical, core;
    bool sawCore = false;
    auto endBlock = [&] {
        // Blocks without a "core id" are not counted; if none has one, the answer is nullopt.
        if (sawCore)
            cores.emplace(physical, core);
        physical.clear();
        core.clear();
        sawCore = false;
    };
    forEachField(cpuinfo, [&](std::string_view key, std::string_view value) {
        if (key.empty())
            endBlock();
        else if (key == "physical id")
            physical = value;
        else if (key == "core id") {
            core = value;
            sawCore = true;
        }
    });
    // The text may end without a blank line; after one, this adds nothing because sawCore is
    // already false.
    endBlock();
    if (cores.empty())
        return std::nullopt;
    return static_cast<std::int32_t>(cores.size());
}

std::optional<std::string> SystemInfo::parseModelName(std::string_view cpuinfo) {
    std::optional<std::string> result;
    forEachField(cpuinfo, [&](std::string_view key, std::string_view value) {
        if (!result && key == "model name" && !value.empty())
            result = std::string(value);
    });
    return result;
}

std::optional<std::uint64_t> SystemInfo::cpuFrequencyHz() {
    const std::string khz = readWholeFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!khz.empty()) {
        // sysfs gives kilohertz: 3600000 becomes 3600000000 Hz.
        const unsigned long long value = std::strtoull(khz.c_str(), nullptr, 10);
        if (value > 0)
            return static_cast<std::uint64_t>(value) * 1000u;
    }
    if (const auto mhz = parseCpuMHz(readWholeFile("/proc/cpuinfo")))
        return static_cast<std::uint64_t>(*mhz * 1e6);
    return std::nullopt;
}

std::optional<std::int32_t> SystemInfo::activeCPUs() { return positive(::sysconf(_SC_NPROCESSORS_ONLN)); }

std::optional<std::int32_t> SystemInfo::physicalCPUs() { return parsePhysicalCores(readWholeFile("/proc/cpuinfo")); }

std::optional<std::int32_t> SystemInfo::logicalCPUs() { return positive(::sysconf(_SC_NPROCESSORS_CONF)); }

std::string SystemInfo::osVersion() {
    utsname names{};
    if (::uname(&names) != 0)
        return "Linux";
    return std::string(names.sysname) + " " + names.release + " " + names.version;
}

std::optional<std::string> SystemInfo::machineModel() { return parseModelName(readWholeFile("/proc/cpuinfo")); }

} // namespace kestro
