#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// One user-set value on its output: a real or an integer "Value", audio or
// discrete. The discrete variant emits only changes, and again after a
// stop or after its output lost its last cable.
class Variable : public TwinModule<Variable> {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread.
    Variable(bool integer = false, int discrete = 0);

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void stop() override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;

    bool isInteger() const { return integer_; }

private:
    friend class TwinModule<Variable>;
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    const bool integer_;
    std::atomic<double> value_{0.0};
    std::atomic<std::int32_t> intValue_{0};
    // Nothing emitted yet (or to be emitted again): set by stop and by the
    // loss of the last cable, from the GUI thread.
    std::atomic<bool> emitAgain_{true};
    // Samples of the audio output that hold the value, counted from the
    // first; render thread only.
    std::int32_t framesWritten_ = 0;
    double emittedValue_ = 0.0;
    std::int32_t emittedInt_ = 0;
};

} // namespace kestro
