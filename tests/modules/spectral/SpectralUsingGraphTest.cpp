#include "modules/spectral/SpectralUsingGraph.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/Preset.h"
#include "modules/spectral/SpectralBinDelay.h"
#include "modules/spectral/SpectralGraph.h"
#include "modules/spectral/SpectralGraphEditor.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace kestro {
namespace spectral_using_graph_test {

using test::SpectralRig;

struct CurveModule {
    const char* name;
    std::function<SpectralUsingGraph&(SpectralRig&)> make;
};

const CurveModule kCurveModules[] = {
    {"Graph", [](SpectralRig& rig) -> SpectralUsingGraph& { return rig.add<SpectralGraph>(); }},
    {"Magnitude EQ", [](SpectralRig& rig) -> SpectralUsingGraph& { return rig.add<SpectralGraphEditor>(); }},
    {"Bin Delay", [](SpectralRig& rig) -> SpectralUsingGraph& { return rig.add<SpectralBinDelay>(true); }},
};

// A preset stored at FFT size 512 and recalled after a change to 1024 at
// the same rate plays its curve on the new bins, as a layout saved at 512
// and loaded at 1024 does: saved bin i on bin 2i, the odd bins halfway.
// The records used to stay on the old bin numbers, so the recalled curve
// sat an octave low (bin 1 held what belongs on bin 2).
TEST(SpectralUsingGraph, PresetsFollowAChangeOfContext) {
    for (const CurveModule& kind : kCurveModules) {
        SCOPED_TRACE(kind.name);
        SpectralRig rig(512, 512, 2);
        SpectralUsingGraph& module = kind.make(rig);
        const float top = module.getMaximumValue();
        const float drawn[] = {0.5f * top, top, 0.25f * top};
        for (std::int32_t i = 0; i < 3; ++i)
            module.setBinValue(1 + i, drawn[i]);
        module.addPreset(false, true);
        for (std::int32_t i = 0; i < 3; ++i)
            module.setBinValue(1 + i, 0.0f);

        DSPInfo wide(44100, 512, 1024, 2, 0, false);
        module.preDSPInfoChanged();
        module.resetDSPInfo(&wide);
        ASSERT_EQ(module.binCount(), 512);
        module.recallPreset(0);

        const float expected[] = {0.25f * top, 0.5f * top, 0.75f * top, top, 0.625f * top, 0.25f * top, 0.125f * top};
        for (std::int32_t k = 0; k < 7; ++k)
            EXPECT_EQ(module.getBinValue(1 + k), expected[k]) << "bin " << 1 + k;
    }
}

} // namespace spectral_using_graph_test
} // namespace kestro
