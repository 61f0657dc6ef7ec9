// Feeds arbitrary text to the base64 decoder; whatever it accepts must
// encode back to a text that decodes to the same bytes and sum.
#include "engine/util/Base64.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    std::int64_t sum = 0;
    if (!kestro::base64Decode(text, count, sum, bytes))
        return 0;
    if (count != bytes.size() || count > size)
        std::abort();

    std::string again;
    if (kestro::base64Encode(bytes.data(), bytes.size(), again) != sum)
        std::abort();
    std::vector<std::uint8_t> back;
    std::size_t backCount = 0;
    std::int64_t backSum = 0;
    if (!kestro::base64Decode(again, backCount, backSum, back) || back != bytes || backSum != sum)
        std::abort();
    return 0;
}
