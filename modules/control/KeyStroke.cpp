/*
 * Collects window key events into one pending slot per key code and lets process empty the slots
 * into samples, with down_ remembering which keys are held so that repeats are ignored.
 */
#include "modules/control/KeyStroke.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

namespace {
namespace keystroke {

constexpr const char* kOutputs[] = {"Key Number", "Key Down Trigger", "Key Up Trigger"};

} // namespace keystroke
} // namespace

KeyStroke::KeyStroke()
    : KitModule({.typeId = "com.kestro.KeyStroke", .typeName = "Key Stroke", .ports = {.sampleOut = 3},
                 .capabilitiesOff = CapRandomize | CapPresets, .outputNames = keystroke::kOutputs}) {
    // pending_ has no initialiser, and zeros would read as 300 releases.
    pending_.fill(kNone);
}

void KeyStroke::keyEvent(std::int32_t keyCode, bool down) {
    const std::int32_t key = keyCode > 299 || keyCode < 0 ? 0 : keyCode;
    mutex_.lock();
    if (down) {
        if (!down_[key]) {
            pending_[key] = 1;
            down_[key] = true;
        }
    } else {
        down_[key] = false;
        pending_[key] = 0;
    }
    mutex_.unlock();
}

void KeyStroke::process() {
    const std::int32_t n = dspInfo->bufferSize;
    std::int32_t written = 0;
    if (mutex_.tryLock()) {
        // A slot is freed only once written: with n = 64 and 70 keys pending, the 64 lowest codes
        // go out and 6 stay.
        for (std::int32_t key = 0; key < kKeys && written < n; ++key) {
            if (pending_[key] == kNone)
                continue;
            sampleOut[KeyNumberOut][written] = static_cast<Sample>(key);
            sampleOut[KeyDownOut][written] = pending_[key] == 1 ? 1 : 0;
            sampleOut[KeyUpOut][written] = pending_[key] == 0 ? 1 : 0;
            pending_[key] = kNone;
            ++written;
        }
        mutex_.unlock();
    }
    // After a failed tryLock written is still 0, so the whole block becomes zeros.
    for (std::uint32_t k = 0; k < 3; ++k)
        std::fill(sampleOut[k] + written, sampleOut[k] + n, Sample(0));
}

} // namespace kestro
