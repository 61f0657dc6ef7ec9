#pragma once

#include "hosting/vst2/VSTPluginRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Runs the probe of one library in the helper program (posix_spawn) and
// reads its records back over a pipe, so that a plug-in that crashes or
// hangs takes only the helper down. GUI thread (the scanner).
class VSTProbeClient {
public:
    enum class Outcome { Records, Exception, Crashed, TimedOut, NoHelper };

    struct Result {
        Outcome outcome = Outcome::Records;
        std::vector<VSTPluginRecord> records;
        std::string message;  // the exception's text, or what ended the helper
        std::vector<std::string> vst3Lines;  // a VST3 probe's entries, tab-separated fields
        std::vector<std::string> auLines;    // an Audio Unit probe's cache lines
    };

    // The helper beside this code (the bundle's x86_64-linux folder, or a
    // program's folder), or the one setHelperPath named.
    static std::string helperPath();
    static void setHelperPath(const std::string& path);
    // Tests: a shorter limit than 30 s.
    static void setTimeoutSeconds(double seconds);
    // The most the helper may write; past it the helper is killed and the
    // plug-in counts as crashed (one that writes without end).
    static constexpr std::size_t kMaxHelperOutput = 4u << 20;

    static Result probe(const std::string& path, const std::string& root);
    // Reads what a helper wrote (log, exception, VST3 and record lines)
    // into result; the helper is outside code, so any bytes may come.
    // Records for any library but probed are left out (and counted in the log).
    static void parseOutput(const std::string& data, const std::string& probed, Result& result);
    // The same helper questioning one .vst3 bundle.
    static Result probeVST3(const std::string& bundle);
    // The same helper probing the Audio Unit of these codes (the first one
    // the component folders hold).
    static Result probeAU(std::uint32_t manufacturer, std::uint32_t type, std::uint32_t subtype);

private:
    // Only records naming `probed` are kept: the plug-in runs inside the
    // helper and may write forged ones for other libraries.
    static Result runHelper(const std::vector<std::string>& args, const std::string& probed);
};

} // namespace kestro
