#pragma once

#include "platform/au/AUIOElement.h"
#include "platform/au/SpinLock.h"

namespace kestro::au {

// An input bus fed by the host's render callback.
class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;

    // Host thread; a null procedure disconnects the bus.
    void SetRenderCallback(const AURenderCallbackStruct& callback);
    bool IsActive() const;

    // Render thread. Prepares this bus's buffers for frames frames and asks
    // the host to fill them; the host may point them at its own memory.
    // kAudioUnitErr_NoConnection when no callback is set.
    OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                       AudioUnitElement bus, UInt32 frames);

private:
    mutable SpinLock lock_;
    AURenderCallbackStruct callback_{};
};

} // namespace kestro::au
