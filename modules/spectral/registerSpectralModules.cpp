#include "modules/spectral/registerSpectralModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/spectral/FFT.h"
#include "modules/spectral/FrequencyInversion.h"
#include "modules/spectral/FrequencyScaler.h"
#include "modules/spectral/FrequencyStretcher.h"
#include "modules/spectral/FrequencyVariable.h"
#include "modules/spectral/MagnitudeScaler.h"
#include "modules/spectral/SpectralBinaryOperator.h"
#include "modules/spectral/SpectralBreeder.h"
#include "modules/spectral/SpectralBuffer.h"
#include "modules/spectral/SpectralGate.h"
#include "modules/spectral/SpectralLogicGate.h"
#include "modules/spectral/SpectralShifter.h"
#include "modules/spectral/iFFT.h"

namespace kestro {

namespace {
namespace spectral_registration {

constexpr MakerBinding kBindings[] = {
    {"FFT", &makeBuiltin<FFT>},
    {"iFFT", &makeBuiltin<iFFT>},
    {"FrequencyBinaryOperator", &makeBuiltin<FrequencyBinaryOperator>},
    {"MagBinaryOperator", &makeBuiltin<MagBinaryOperator>},
    {"FrequencyBuffer", &makeBuiltin<FrequencyBuffer>},
    {"MagnitudeBuffer", &makeBuiltin<MagnitudeBuffer>},
    {"FrequencyVariable", &makeBuiltin<FrequencyVariable>},
    {"FrequencyShifter", &makeBuiltin<FrequencyShifter>},
    {"MagnitudeShifter", &makeBuiltin<MagnitudeShifter>},
    {"FrequencyScaler", &makeBuiltin<FrequencyScaler>},
    {"MagnitudeScaler", &makeBuiltin<MagnitudeScaler>},
    {"FrequencyStretcher", &makeBuiltin<FrequencyStretcher>},
    {"FrequencyGate", &makeBuiltin<FrequencyGate>},
    {"MagnitudeGate", &makeBuiltin<MagnitudeGate>},
    {"FrequencyInversion", &makeBuiltin<FrequencyInversion>},
    {"FrequencyLogicGate", &makeBuiltin<FrequencyLogicGate>},
    {"MagnitudeLogicGate", &makeBuiltin<MagnitudeLogicGate>},
    {"FrequencyBreeder", &makeBuiltin<FrequencyBreeder>},
    {"MagnitudeBreeder", &makeBuiltin<MagnitudeBreeder>},
};

} // namespace spectral_registration
} // namespace

bool registerSpectralModules() {
    return BuiltinCatalogue::bindMakers(spectral_registration::kBindings);
}

} // namespace kestro
