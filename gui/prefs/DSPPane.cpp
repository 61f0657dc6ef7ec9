/*
 * Fills the page from stored settings, and on apply writes the changed fields and resets the
 * running DSP when one of the three FFT settings changed. Reading tries the plugin key first and
 * the general key second, while apply writes the plugin key, so a choice written here wins over
 * the general one from then on.
 */
#include "gui/prefs/DSPPane.h"

#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"

namespace kestro {

DSPPane::DSPPane(wxWindow* parent, DSPInfo* info, VorbelInstance* instance)
    : PrefPane(parent, _("DSP")), info(info), instance(instance) {
    fftSize = addNumberChoice(_("FFT size: "), readEither(kCfgPluginDSPFFTSize, kCfgDSPFFTSize, 512),
                              {"32", "64", "128", "256", "512", "1024", "2048", "4096", "8192", "16384"});
    fftOverlap = addNumberChoice(_("FFT overlap: "), readEither(kCfgPluginDSPFFTOverlap, kCfgDSPFFTOverlap, 2),
                                 {"1", "2", "4", "8", "16"});
    higherPrecision = addCheck(_("Higher Precision FFT: "),
                               readEither(kCfgPluginDSPFFTHigherPrecision, kCfgDSPFFTHigherPrecision, 0));
    // The key holds the opposite of the label: a stored 0, also the default, shows a ticked box,
    // and unticking it writes 1. The last argument must match the one in apply, or a change would
    // store the reverse of what is shown.
    fasterChanges = addCheck(_("Faster DSP Changes: "), readInt(kCfgDSPUseOldResetDSP, 0),
                             "On: only internal buffers and data will be changed to fit new sample rate/buffer size\n"
                             " Off: default behavior of saving and reloading the layout",
                             true);
}

DSPPane::~DSPPane() = default;

bool DSPPane::apply() {
    const int overlap = fftOverlap->getSelectedNumber();
    const int size = fftSize->getSelectedNumber();
    const int precision = higherPrecision->value() ? 1 : 0;
    // Each write has its own bool, because joining the calls with || would stop at the first
    // changed field and leave the others unwritten.
    const bool overlapChanged = writeNumber(*fftOverlap, kCfgPluginDSPFFTOverlap);
    const bool sizeChanged = writeNumber(*fftSize, kCfgPluginDSPFFTSize);
    const bool precisionChanged = writeCheck(*higherPrecision, kCfgPluginDSPFFTHigherPrecision);
    const bool fasterChanged = writeCheck(*fasterChanges, kCfgDSPUseOldResetDSP, true);
    // After the writes, so that a new "DSP.useOldResetDSP" already decides
    // how this reset is done.
    if ((overlapChanged || sizeChanged || precisionChanged) && instance) {
        // The instance's present info is preferred to the pointer taken when the page was built.
        // With neither, the settings stay written and no reset is done.
        const DSPInfo* current = instance->getDSPInfo();
        if (!current)
            current = info;
        if (current)
            instance->resetStaticDSP(static_cast<std::int32_t>(current->sampleRateInt), current->blockSize, size,
                                     overlap, precision);
    }
    return overlapChanged || sizeChanged || precisionChanged || fasterChanged;
}

} // namespace kestro
