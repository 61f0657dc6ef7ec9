/*
 * Captures blocks of magnitude and frequency frames on the render thread and replays them while
 * the gate stays on. process() derives gate and capture from the two sample inputs, runs
 * holdPlane() for both planes, then publishes the captured block to saved_, from which save()
 * writes on the GUI thread. Parameter values reach the render side through relaxed atomics, while
 * GUI work such as the save or an OSC file name travels as a posted command to executeCommand().
 * allocatePlanes() has to size the planes before process() runs, because holdPlane() writes into
 * them without a size check.
 */
#include "modules/spectral/SpectralFreeze.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/FileUtils.h"
#include "engine/files/RemotePathCheck.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/PVOCWriter.h"
#include "engine/util/StringUtils.h"
#include "modules/spectral/GateBlock.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {
namespace spectral_freeze {

constexpr const char* kInputNames[] = {"Gate Input", "Trigger Input"};
constexpr const char* kFilenameSet = "filename_set";
constexpr OSCParameterMethod kOSCMethods[] = {
    {.name = kFilenameSet, .help = "Set the filename for recording:\n[string]",
     .parameterId = SpectralFreeze::FileId, .accepts = OSCParameterMethod::AcceptString},
};
// Commands the module posts to itself for the GUI thread.
constexpr const char* kApplyOSCFile = "SF_oscFile";
constexpr const char* kEnableSave = "SF_enableSave";
// The media pool's event carries at most this many bytes of path.
constexpr std::size_t kMaxPoolPath = 511;

} // namespace spectral_freeze
} // namespace

SpectralFreeze::SpectralFreeze()
    : KitModule({.typeId = "com.kestro.SpectralFreeze", .typeName = "Spectral Freeze",
                 .ports = {.sampleIn = 2, .magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1},
                 .inputNames = spectral_freeze::kInputNames, .oscMethods = spectral_freeze::kOSCMethods}) {
    declare(FreezeFrequenciesId, FlagDecl{.name = "Freeze Frequencies", .value = true});
    declare(FreezeMagnitudesId, FlagDecl{.name = "Freeze Magnitudes", .value = true});
    if (Parameter* force = declare(ForceGateId, FlagDecl{.name = "Force Gate"}))
        force->setSaveable(false);
    if (Parameter* file = declare(FileId, TextDecl{.name = "PVOC File", .gui = GuiFileSelector, .exported = false})) {
        file->setFlagB(true);
        file->setSaveable(false);
        file->setProperty("fileOperation", "save");
        file->setProperty("fileType", "PVOC");
        file->setProperty("isFilename", "1");
        file->setProperty("isDisabled", "1");
    }
    // Starts out not editable; the first gate rise posts SF_enableSave, and executeCommand() then
    // unlocks the button.
    if (Parameter* save = declare(SaveId, FlagDecl{.name = "Save", .gui = GuiButton})) {
        save->setSaveable(false);
        save->setStrict(true);
        save->setEditable(false);
    }
    declare(NeverOverwriteId, FlagDecl{.name = "Never overwrite files"});
}

// A plane is one flat array with at least one frame, and frame k starts at k * numBins: 4 frames
// of 512 bins take 2048 floats, with frame 2 at 1024. Without DSP info the sizes stay as they
// were.
void SpectralFreeze::allocatePlanes() {
    if (!dspInfo)
        return;
    const std::size_t floats =
        static_cast<std::size_t>(std::max(1, dspInfo->framesPerBuffer)) * static_cast<std::size_t>(dspInfo->numBins);
    // assign() also overwrites old contents, whose frame offsets would not fit a new bin count.
    frozenMagnitudes_.assign(floats, 0.0f);
    frozenFrequencies_.assign(floats, 0.0f);
    saved_.resize(floats);
}

void SpectralFreeze::initDSP() {
    KitModule::initDSP();
    allocatePlanes();
}

void SpectralFreeze::dspInfoChanged() {
    KitModule::dspInfoChanged();
    allocatePlanes();
}

void SpectralFreeze::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    // Switching a freeze off drops its capture as well. Switched on again under a held gate, the
    // plane passes live frames until the next trigger or gate rise.
    if (id == FreezeFrequenciesId || all) {
        freezeFrequencies_.store(value<bool>(FreezeFrequenciesId, true), std::memory_order_relaxed);
        if (!freezeFrequencies_.load(std::memory_order_relaxed))
            frequenciesCaptured_.store(false, std::memory_order_relaxed);
    }
    if (id == FreezeMagnitudesId || all) {
        freezeMagnitudes_.store(value<bool>(FreezeMagnitudesId, true), std::memory_order_relaxed);
        if (!freezeMagnitudes_.load(std::memory_order_relaxed))
            magnitudesCaptured_.store(false, std::memory_order_relaxed);
    }
    if (id == ForceGateId || all)
        forceGate_.store(value<bool>(ForceGateId, false), std::memory_order_relaxed);
    if (id == NeverOverwriteId || all)
        neverOverwrite_.store(value<bool>(NeverOverwriteId, false), std::memory_order_relaxed);
    // Only the change to true posts a save, so the reset to false at the end of save() cannot
    // start another one.
    if (id == SaveId && value<bool>(SaveId, false))
        postModuleCommand(kSaveCommand);
}

// --- render side ---------------------------------------------------------------------------

void SpectralFreeze::holdPlane(float** in, float** out, std::vector<float>& held, bool freeze,
                               std::atomic<bool>& captured) {
    const std::uint32_t bins = dspInfo->numBins;
    const std::int32_t frames = dspInfo->framesPerBuffer;
    // A trigger captures even with the gate off, but such a capture lasts for that block only:
    // process() clears the captured flags at the start of the next ungated block.
    const bool fromHeld = capture_ && freeze;
    if (fromHeld)
        captured.store(true, std::memory_order_relaxed);
    // The capturing block may already send from the held plane, since the loop fills each frame
    // before sending it. Later blocks need both an earlier capture and the gate.
    const bool send = fromHeld || (captured.load(std::memory_order_relaxed) && gate_);
    for (std::int32_t k = 0; k < frames; ++k) {
        // Output frame k repeats held frame k, so a captured block of 4 frames replays as a loop
        // of 4 frames.
        float* frame = held.data() + static_cast<std::size_t>(k) * bins;
        if (fromHeld)
            std::copy_n(in[k], bins, frame);
        std::copy_n(send ? frame : in[k], bins, out[k]);
    }
}

// Example: the gate rises in block 10, which is captured and sent; blocks 11 to 14 replay it; a
// trigger in block 15 replaces the capture; the gate falls in block 20, and live frames pass
// again.
void SpectralFreeze::process() {
    const std::int32_t block = dspInfo->bufferSize;
    // Has to be read before gate_ is overwritten below, or a gate rise could not be seen.
    const bool previous = gate_;
    const bool gateIn = gate_block::allOnes(sampleIn[GateIn], block);
    // Set afresh in each block, so one trigger captures a single block.
    capture_ = gate_block::anyOne(sampleIn[TriggerIn], block);
    // The gate input counts only when the whole block is ones, whereas a single one is enough for
    // the trigger.
    gate_ = gateIn || forceGate_.load(std::memory_order_relaxed);
    // Comes before holdPlane(), which would otherwise still find the capture of the previous gate.
    if (!gate_) {
        frequenciesCaptured_.store(false, std::memory_order_relaxed);
        magnitudesCaptured_.store(false, std::memory_order_relaxed);
    }
    if (gate_ && !previous) {
        capture_ = true;
        // saveOffered_ is not reset afterwards, so the command goes out at the first gate rise
        // only.
        if (!saveOffered_) {
            saveOffered_ = true;
            postModuleCommand(spectral_freeze::kEnableSave);
        }
    }
    holdPlane(magnitudeIn[0], magnitudeOut[0], frozenMagnitudes_, freezeMagnitudes_.load(std::memory_order_relaxed),
              magnitudesCaptured_);
    holdPlane(frequencyIn[0], frequencyOut[0], frozenFrequencies_, freezeFrequencies_.load(std::memory_order_relaxed),
              frequenciesCaptured_);
    // The save reads its own copy: the planes here may change in any block.
    if (capture_)
        saved_.publish(frozenMagnitudes_.data(), frozenFrequencies_.data());
}

// --- GUI side ------------------------------------------------------------------------------

bool SpectralFreeze::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees every command first; the module's own commands return true whatever the
    // base answered.
    const bool handled = KitModule::executeCommand(name, argument);
    if (name == kSaveCommand) {
        save();
        return true;
    }
    if (name == spectral_freeze::kApplyOSCFile) {
        oscFile_.applyTo(*this, FileId);
        return true;
    }
    if (name == spectral_freeze::kEnableSave) {
        setParameterEditable(getParameter(SaveId), true);
        return true;
    }
    return handled;
}

void SpectralFreeze::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    // Only the last part of the address counts; messages for other methods go to the base class.
    if (lastAddressPart(address) != spectral_freeze::kFilenameSet) {
        KitModule::handleOSCMessage(address, arguments);
        return;
    }
    if (arguments.empty() || arguments[0].type != OSCArgument::String)
        return;
    // Any sender may call this: the file goes only inside the product's folders.
    if (!acceptRemoteWritePath(spectral_freeze::kFilenameSet, arguments[0].stringValue))
        return;
    // The text waits in oscFile_ because this thread must not set the parameter; the posted
    // command applies it on the GUI thread.
    if (oscFile_.keep(arguments))
        postModuleCommand(spectral_freeze::kApplyOSCFile);
}

// With overwriting refused and /a/take.pv present, the result is /a/take_STAMP.pv, then
// /a/take_STAMP_2.pv if that exists too. A free name comes back unchanged.
std::string SpectralFreeze::savePath(const std::string& file, bool neverOverwrite) {
    if (!neverOverwrite || !fileExists(file))
        return file;
    // Only the file name holds the extension: /a/take.d/take has none.
    const std::size_t slash = file.find_last_of('/');
    // In /a/take.d/take the last dot is at 7 and the last slash at 9, so the dot belongs to the
    // folder and the extension becomes "pv".
    const std::size_t dot = file.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasDot ? file.substr(0, dot) : file;
    const std::string extension = hasDot ? file.substr(dot + 1) : "pv";
    const std::string stamped = stem + "_" + fileTimeStamp();
    std::string path = stamped + "." + extension;
    // Two saves within one second would share the stamp: count on.
    for (int n = 2; fileExists(path) && n < 10000; ++n)
        path = stamped + "_" + std::to_string(n) + "." + extension;
    return path;
}

void SpectralFreeze::setText(std::int32_t id, const std::string& text) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, text);
        fireParameterUpdate(p, true);
    }
}

// An empty file name or missing DSP info skips the write, but the button is released in every
// case, so it can be pressed again.
void SpectralFreeze::save() {
    Parameter* fileParameter = getParameter(FileId);
    const std::string file = fileParameter ? fileParameter->getStringValue() : std::string();
    if (!file.empty() && dspInfo) {
        std::string systemPath;
        toSystemEncoding(file, systemPath);
        const std::string path = savePath(systemPath, neverOverwrite_.load(std::memory_order_relaxed));
        // Takes the block published last, so captures made during the write do not disturb it.
        const SpectrumHandOver::Planes& planes = saved_.take();
        const PVOCFrames frames{.sampleRate = static_cast<float>(dspInfo->sampleRate),
                                .fftSize = static_cast<std::int32_t>(dspInfo->fftSize),
                                .frames = std::max(1, dspInfo->framesPerBuffer),
                                .magnitudes = planes.magnitudes.data(),
                                .frequencies = planes.frequencies.data()};
        // The pool hears of the file only after a successful write. A path over the limit is
        // logged instead, and the written file stays on disk.
        if (!writePVOCFile(path, frames)) {
            postModuleError("SpectralFreeze: the file could not be saved: " + path);
        } else if (path.size() > spectral_freeze::kMaxPoolPath) {
            TraceLog::error("SpectralFreeze: filename is too long!!");
        } else {
            InstanceEvent event{};
            event.setText(path);
            postInstanceEvent(MediaPoolAdd, &event);
        }
        // The name is cleared after a failed write too, so the next save needs a name to be set
        // again.
        setText(FileId, "");
    }
    if (Parameter* button = getParameter(SaveId))
        setParameter(button, false);
}

} // namespace kestro
