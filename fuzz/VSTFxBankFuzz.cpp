// Feeds arbitrary bytes to the FXP/FXB reader; whatever it accepts must
// hold every program inside the data and write back to bytes it reads
// again the same way.
#include "hosting/vst2/VSTFxBank.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestro::VSTFxBank bank;
    if (!bank.readMemory(data, size))
        return 0;
    for (std::size_t p = 0; p < bank.programCount(); ++p) {
        const auto n = static_cast<std::size_t>(bank.programParamCount(p));
        if (n > 0)
            (void)bank.programValue(p, n - 1);
        (void)bank.programName(p);
    }
    if (bank.isChunk() && bank.chunkSize() > 0)
        (void)bank.chunkData()[bank.chunkSize() - 1];
    const auto again = bank.toFileBytes();
    kestro::VSTFxBank back;
    if (again.size() != size || !back.readMemory(again.data(), again.size()))
        std::abort();
    return 0;
}
