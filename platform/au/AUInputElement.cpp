/*
 * Keeps the host's render callback for an input bus and calls it to fill the bus's buffers. Both
 * sides go through callback_ under lock_, so a procedure is never paired with another callback's
 * inputProcRefCon.
 */
#include "platform/au/AUInputElement.h"

#include "platform/au/AUConstants.h"

#include <mutex>

namespace kestro::au {

void AUInputElement::SetRenderCallback(const AURenderCallbackStruct& callback) {
    std::lock_guard<SpinLock> guard(lock_);
    callback_ = callback;
}

bool AUInputElement::IsActive() const {
    std::lock_guard<SpinLock> guard(lock_);
    return callback_.inputProc != nullptr;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                                   AudioUnitElement bus, UInt32 frames) {
    AURenderCallbackStruct callback;
    {
        // The lock covers only the copy, so SetRenderCallback does not spin while the host's
        // procedure runs.
        std::lock_guard<SpinLock> guard(lock_);
        callback = callback_;
    }
    if (!callback.inputProc)
        return kAudioUnitErr_NoConnection;
    AudioBufferList& buffers = PrepareBuffer(frames);
    return callback.inputProc(callback.inputProcRefCon, &flags, &timeStamp, bus, frames, &buffers);
}

} // namespace kestro::au
