/*
 * Connects the names of the spectral modules to the functions that build them. Two constant tables
 * pair each name with an instance of makeBuiltin, and registerSpectralModules() hands them one
 * after the other to the catalogue and merges the two results. The tables are constant data, so
 * nothing is bound until that call is made. Each makeBuiltin instance takes its class as a
 * template argument, so the class has to be declared by one of the headers included here.
 */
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
#include "modules/spectral/BinValuePicker.h"
#include "modules/spectral/SpectralCherizer.h"
#include "modules/spectral/SpectralCrossFader.h"
#include "modules/spectral/SpectralFileLooper.h"
#include "modules/spectral/SpectralFreeze.h"
#include "modules/spectral/SpectralResynthesizer.h"
#include "modules/spectral/SpectralGate.h"
#include "modules/spectral/SpectralLogicGate.h"
#include "modules/spectral/SpectralShifter.h"
#include "modules/spectral/SpectralSustain.h"
#include "modules/spectral/SpectralToFreqAmp.h"
#include "modules/spectral/SpectralToMIDI.h"
#include "modules/spectral/iFFT.h"
// Per-bin curves and magnitude tools.
#include "modules/spectral/MagnitudeStretcher.h"
#include "modules/spectral/MagnitudeVariable.h"
#include "modules/spectral/SpectralBinDelay.h"
#include "modules/spectral/SpectralGraph.h"
#include "modules/spectral/SpectralGraphAnalyzer.h"
#include "modules/spectral/SpectralGraphEditor.h"
#include "modules/spectral/SpectralInverter.h"

namespace kestro {

namespace {
namespace spectral_registration {

// The compiler checks the class in a row but not the string beside it, so a misspelt name still
// builds. The array takes its length from its rows, which leaves no count to update when one is
// added. Rows with a second type, such as bool for SpectralBinDelay and int for
// SpectralGraphAnalyzer, pick another instance of the template, which must still fit the same
// MakerBinding field. No name here appears again in the second table.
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
    // Per-bin curves and magnitude tools.
    {"SpectralGraph", &makeBuiltin<SpectralGraph>},
    {"SpectralBinDelay", &makeBuiltin<SpectralBinDelay, bool>},
    {"SpectralGraphAnalyzer", &makeBuiltin<SpectralGraphAnalyzer, int>},
    {"SpectralGraphEditor", &makeBuiltin<SpectralGraphEditor>},
    {"MagnitudeStretcher", &makeBuiltin<MagnitudeStretcher>},
    {"MagnitudeVariable", &makeBuiltin<MagnitudeVariable>},
    {"SpectralInverter", &makeBuiltin<SpectralInverter>},
};

// Holding, looping, resynthesising and reading spectra.
constexpr MakerBinding kSpectrumToolBindings[] = {
    {"SpectralFreeze", &makeBuiltin<SpectralFreeze>},
    {"SpectralFileLooper", &makeBuiltin<SpectralFileLooper>},
    {"SpectralSustain", &makeBuiltin<SpectralSustain>},
    {"SpectralCherizer", &makeBuiltin<SpectralCherizer>},
    {"SpectralCrossFader", &makeBuiltin<SpectralCrossFader>},
    {"FrequencyValueDisplay", &makeBuiltin<FrequencyValueDisplay, int>},
    {"MagnitudeValueDisplay", &makeBuiltin<MagnitudeValueDisplay, int>},
    {"FrequencyValueExtractor", &makeBuiltin<FrequencyValueExtractor, int>},
    {"MagnitudeValueExtractor", &makeBuiltin<MagnitudeValueExtractor, int>},
    {"SpectralToFreqAmp", &makeBuiltin<SpectralToFreqAmp>},
    {"SpectralToMIDI", &makeBuiltin<SpectralToMIDI>},
    {"SpectralResynthesizer", &makeBuiltin<SpectralResynthesizer>},
};

} // namespace spectral_registration
} // namespace

bool registerSpectralModules() {
    // Kept in a variable rather than returned at once, so that a failure here does not keep the
    // second table from being tried.
    const bool operators = BuiltinCatalogue::bindMakers(spectral_registration::kBindings);
    // The call stands left of && because that operator skips its right side when the left is
    // false. With the operands swapped, a false from the first table would mean that
    // kSpectrumToolBindings is never handed over.
    return BuiltinCatalogue::bindMakers(spectral_registration::kSpectrumToolBindings) && operators;
}

} // namespace kestro
