#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The loudest partial above "Detection Threshold" as a monophonic note
// stream on channel 1: a new note ends the sounding one (a note-on of
// velocity 0 at offset 0) and starts with velocity 100 after it; a block
// without such a partial ends the sounding note. Partials below note 0 or
// above note 127 never count.
class SpectralToMIDI final : public KitModule {
public:
    enum ParameterIds : std::int32_t { ThresholdId = 0, MicrotonalId = 1 };

    SpectralToMIDI();
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    struct Candidate {
        bool found = false;
        std::int32_t note = 0;
        float cents = 0.0f;
    };
    Candidate loudestNote() const;
    void sendNote(std::uint8_t note, std::uint8_t velocity, std::int32_t offset, float cents);

    std::atomic<double> threshold_{0.0};
    std::atomic<bool> microtonal_{false};
    std::int32_t currentNote_ = -1;  // render thread
    float currentCents_ = 0.0f;
};

} // namespace kestro
