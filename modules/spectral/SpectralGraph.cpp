/*
 * Sends a stored curve as the magnitudes of every frame, paired with a frequency for each bin. On
 * the GUI side, loadSelectedFile() copies the first frame of the chosen analysis file into the
 * curve and the bin frequencies, and process() reads both back through the base class. The file
 * choice follows the media pool: the constructor lists the files already there, and the pool's
 * callbacks add and remove later ones.
 */
#include "modules/spectral/SpectralGraph.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"

#include <algorithm>
#include <cmath>

namespace kestro {

SpectralGraph::SpectralGraph()
    : SpectralUsingGraph({.typeId = "com.kestro.SpectralGraph", .typeName = "Spectral Graph",
                          .ports = {.magnitudeOut = 1, .frequencyOut = 1}},
                         1, 1, 1, 1.0) {
    MediaPool& pool = MediaPool::instance();
    pool.addUser(this, kMediaPVOC);
    if (Parameter* file = declare(PVOCFileId, TextDecl{.name = "PVOC File", .value = kPoolNoFile, .gui = GuiChoice})) {
        file->setFlagB(true);
        file->setProperty(ParameterProperty::IsMediaPoolPVOC, std::string(ParameterProperty::True));
        file->setProperty(ParameterProperty::IsFilename, std::string(ParameterProperty::True));
        // Goes in first and so gets index 0, the entry mediaFileRemoved() falls back to.
        file->addChoice(kPoolNoFile);
        for (const std::string& path : pool.pvocFileNames)
            file->addChoice(pool.getShortcutName(path));
    }
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut, .exported = false,
                                   .flagB = true});
}

SpectralGraph::~SpectralGraph() {
    // get() may return null here when the pool is already gone; there is then nothing to leave.
    if (MediaPool* pool = MediaPool::get())
        pool->removeUser(this, kMediaPVOC);
}

void SpectralGraph::initDSP() {
    SpectralUsingGraph::initDSP();
    switchOnFirstCurve("Mag for ");
}

// The order matters: the old bin parameters go before initDSP() switches on those for the new bin
// count, and the file is loaded after that, since loading asks which bins have a parameter.
void SpectralGraph::dspInfoChanged() {
    SpectralUsingGraph::dspInfoChanged();
    switchOffBinParameters();
    initDSP();
    loadSelectedFile();
    restoreCurvesInNewContext();
}

void SpectralGraph::parameterChanged(std::int32_t id, Parameter* parameter) {
    SpectralUsingGraph::parameterChanged(id, parameter);
    if (id == ParamAllChanged || id == PVOCFileId)
        loadSelectedFile();
}

// Bins are copied by index, without resampling. A file with FFT size 1024 has 512 bins: in a
// context of 1024 bins, bins 512 and up get magnitude 0, and in one of 256 the file's upper half
// is ignored. If the file is not found or has no frame, the current curve and frequencies stay.
void SpectralGraph::loadSelectedFile() {
    Parameter* choice = getParameter(PVOCFileId);
    MediaPool* pool = MediaPool::get();
    if (!choice || !pool || binCount() == 0)
        return;
    const PVOCFile* file = pool->findPVOC(choice->getStringValue());
    if (!file || file->numFrames < 1 || !file->magnitudes || !file->frequencies)
        return;
    const std::int32_t fileBins = std::max(0, file->fftSize / 2);
    for (std::int32_t i = 0; i < binCount(); ++i) {
        const bool inFile = i < fileBins;
        const float magnitude = inFile ? file->magnitudes[0][i] : 0.0f;
        // Bins the file lacks carry no partial: 0 Hz.
        setBinFrequency(i, inFile ? file->frequencies[0][i] : 0.0f);
        // Bins with a parameter are set through it, so that its displayed value follows the file;
        // the others have only the curve to write to.
        if (Parameter* p = hasParameter(i) ? getParameter(i) : nullptr) {
            setParameter(p, magnitude);
            fireParameterUpdate(p, true);
        } else {
            setCurve(i, magnitude);
        }
    }
}

void SpectralGraph::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    if (Parameter* file = getParameter(PVOCFileId)) {
        file->addChoice(shortcut);
        choicesChanged(file);
    }
}

void SpectralGraph::mediaFileRemoved(const std::string&, const std::string& shortcut, int) {
    Parameter* file = getParameter(PVOCFileId);
    if (!file)
        return;
    // Compared before removeChoice(), which may change what the parameter reads as its selected
    // text.
    const bool selected = file->getStringValue() == shortcut;
    file->removeChoice(shortcut);
    choicesChanged(file);
    if (selected) {
        setParameter(file, std::int32_t{0});
        fireParameterUpdate(file, true);
    }
}

void SpectralGraph::process() {
    // Limits the loop to what both the curve and the output frames hold; output bins beyond the
    // curve are not written.
    const std::int32_t bins = std::min<std::int32_t>(binCount(), static_cast<std::int32_t>(dspInfo->numBins));
    for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
        float* magnitude = magnitudeOut[0][f];
        float* frequency = frequencyOut[0][f];
        for (std::int32_t j = 0; j < bins; ++j) {
            // Read once, so the frequency is decided on the very magnitude sent, even if the curve
            // changes meanwhile.
            const float m = curve(j);
            magnitude[j] = m;
            // NaN needs its own test because it compares unequal to 0. The NaN magnitude is still
            // sent, with 0 Hz.
            frequency[j] = m != 0.0f && !std::isnan(m) ? binFrequency(j) : 0.0f;
        }
    }
}

} // namespace kestro
