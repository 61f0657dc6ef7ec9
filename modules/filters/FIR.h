#pragma once

#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// "FIR": filters its input through the taps typed into "Zeroes" (a
// comma-separated list, the first number weighting the newest sample),
// y[n] = g (c0 x[n] + c1 x[n-1] + ... + cN x[n-N]) with g = 1 / "Gain".
// Output 1 carries the latency N / 2 on every sample.
//
// A new list is parsed where instance events are applied (a module
// command), never on the render thread, and swapped in whole under the
// mutex "VFIR", which the render side only try-locks: a busy block is
// silence with the latency. Before the first list the output is silence
// with latency 0.
class FIR : public KitModule {
public:
    enum ParameterIds : std::int32_t { IntendedRateId = 0, ZeroesId = 1, GainId = 2 };
    enum Outputs : std::uint32_t { FilteredOut, LatencyOut };
    static constexpr std::size_t kMaxTaps = 65535;

    // GUI thread.
    FIR();
    ~FIR() override;

    // Any thread: "Zeroes" posts the parse command, "Gain" applies at once.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Instance's owning thread: "FIR_setZeroes" parses the list.
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "zeroes_set" sets the zeroes text (none clears it).
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // Render thread.
    void stop() override;
    void process() override;
    void beginSampleMode() override;
    void processSample() override;
    void endSampleMode() override;

    // Any thread: the order of the list in use.
    std::uint32_t order() const;

private:
    struct Taps {
        std::vector<double> coefficients;
        std::vector<double> history;  // scaled input, newest first
        bool evenZeroes = false;      // every even coefficient from 2 on is 0
    };

    void parseZeroes();
    double step(Taps& taps, double x, double g);

    MutexOLD mutex_{"VFIR"};
    std::unique_ptr<Taps> taps_;  // guarded by mutex_; null before the first list
    std::atomic<std::uint32_t> order_{0};
    std::atomic<double> reciprocalGain_{1.0};
    bool sampleModeLocked_ = false;
};

} // namespace kestro
