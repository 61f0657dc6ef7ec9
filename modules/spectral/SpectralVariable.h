#pragma once

#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// A constant plane: every bin of every frame holds "Value". The plane is
// rewritten only when it differs from the value (the output frames keep
// their content from block to block). Its panel is the variables' one.
class SpectralVariable : public KitModule {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    // GUI thread: "Value" over the float range, userMax the top of the
    // user range it starts with (from 0).
    SpectralVariable(SpectralPlane plane, const char* typeId, const char* typeName, double userMax);

private:
    const SpectralPlane plane_;
    std::atomic<double> value_{0.0};
};

} // namespace kestro
