#pragma once

#include "modules/osc/OSCExtractorBase.h"

namespace kestro {

// Listens at its "OSC Address" and outputs the numeric arguments of every
// message received there, in order (text arguments are passed over), with
// a trigger per message. 1 to 128 values at audio rate; 8 discrete.
class OSCExtractor : public OSCExtractorBase {
public:
    static constexpr std::uint32_t kMaxValues = 128;
    explicit OSCExtractor(unsigned values = 8, int discrete = 0);
    ~OSCExtractor() override;

protected:
    void extract(const std::vector<OSCArgument>& arguments, std::uint32_t limit, OSCValueRecord& record) override;
};

} // namespace kestro
