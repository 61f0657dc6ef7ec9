#include "modules/routing/BufferSizeRule.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

namespace kestro {

std::optional<BufferSizeRule::Size> BufferSizeRule::requested(ParameterSource& owner, std::int32_t id, double inUseMs,
                                                              const DSPInfo* info) const {
    if (!info)
        return std::nullopt;
    const double v = parameterValue<double>(owner, id, kDefaultMs);
    if (accepts(v))
        return Size{v, static_cast<std::uint32_t>(v * (info->sampleRate * 0.001))};
    if (Parameter* p = owner.getParameter(id)) {
        owner.setParameter(p, inUseMs > 0.0 ? inUseMs : kDefaultMs);
        owner.fireParameterUpdate(p, true);
    }
    return std::nullopt;
}

void BufferSizeRule::keepApplied(ParameterSource& owner, std::int32_t id, double keepMs) const {
    if (accepts(parameterValue<double>(owner, id, kDefaultMs)) || !(keepMs > 0.0))
        return;
    if (Parameter* p = owner.getParameter(id))
        p->setValue(keepMs);
}

} // namespace kestro
