/*
 * Compares the instance's sample time with the module's last processed one to tell whether
 * processing has passed the module by.
 */
#include "engine/idle/ProcessingGap.h"

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"

#include <algorithm>

namespace kestro {

bool notProcessedForABlock(Vorbel& module, std::uint64_t lastProcessed) {
    auto* instance = dynamic_cast<VorbelInstance*>(module.getContext());
    if (!instance)
        return true;
    const DSPInfo* info = module.getDSPInfo();
    const std::uint64_t block = info ? static_cast<std::uint64_t>(std::max(info->blockSize, 0)) : 0;
    // With a block of 512 and lastProcessed 1000, a sample time of 1512 gives false and 1513 gives
    // true.
    return DeviceManager::instance().getSampleTime(instance) - lastProcessed > block;
}

} // namespace kestro
