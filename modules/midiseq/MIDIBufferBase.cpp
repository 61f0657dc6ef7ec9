/*
 * Handles what the loop buffers share around their store. Parameter changes become flags and one
 * atomic mode word, which the render thread takes at the start of a block; the idle tick picks up
 * a save request, copies the store under storeMutex_ and writes the copy as a file. The derived
 * class supplies the lengths, the block and the conversion of its positions to quarter notes.
 */
#include "modules/midiseq/MIDIBufferBase.h"

#include "engine/media/MediaPool.h"
#include "engine/threads/LockRetrying.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kestro {

namespace {
namespace midi_buffer {

constexpr const char* kModes[] = {"Bypass", "Capture", "Playback"};
constexpr const char* kFilenameSet = "filename_set";
constexpr OSCHandledMethod kHandled[] = {
    {.name = kFilenameSet, .help = "Set the filename for recording:\n[string]"},
};

// A missing parameter reads as empty text, which the callers treat as no file chosen.
std::string textOf(Parameter* p) {
    std::string text;
    if (p)
        p->getValueAsString(text);
    return text;
}

} // namespace midi_buffer
} // namespace

MIDIBufferBase::MIDIBufferBase(const ModuleShape& shape, const Ids& ids, const char* mutexName, double defaultLength,
                               double maxUserLength, const char* lengthUnit)
    : KitModule(shape.withHandledOSCMethods(midi_buffer::kHandled)), ids_(ids), storeMutex_(mutexName, false) {
    declare(ids_.mode, ChoiceDecl{.name = "Buffer Mode", .choices = midi_buffer::kModes});
    declare(ids_.length, NumberDecl{.name = "Buffer Length", .value = defaultLength, .min = 1.0, .max = 300000.0,
                                    .step = 1.0, .unit = lengthUnit, .precision = 0,
                                    .userRange = UserRange{1.0, maxUserLength}});
    declare(ids_.loopIn, NumberDecl{.name = "Loop In", .value = 0.0, .min = 0.0, .max = 100.0, .step = 0.001,
                                    .unit = "%", .precision = 3});
    declare(ids_.loopOut, NumberDecl{.name = "Loop Out", .value = 100.0, .min = 0.0, .max = 100.0, .step = 0.001,
                                     .unit = "%", .precision = 3});
    // Not saveable, so a stored layout does not bring a clear request back with it.
    if (Parameter* p = declare(ids_.clear, FlagDecl{.name = "Clear Buffer", .gui = GuiButton})) {
        p->setSaveable(false);
        p->setStrict(true);
    }
    // The synced id set has -1000 here and so gets no Speed parameter.
    if (ids_.speed >= 0)
        declare(ids_.speed, NumberDecl{.name = "Speed", .value = 1.0, .min = 0.001, .max = 32.0, .step = 0.001,
                                       .unit = "x", .precision = 3});
    if (Parameter* p = declare(ids_.file, TextDecl{.name = "File", .gui = GuiFileSelector, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
        p->setProperty("fileOperation", "save");
        p->setProperty("fileType", "MIDI");
        p->setProperty("isDisabled", "1");
    }
    if (Parameter* p = declare(ids_.save, FlagDecl{.name = "Save", .gui = GuiButton})) {
        p->setStrict(true);
        // Save starts locked; parameterChanged makes it editable once File holds a text.
        p->setEditable(false);
        p->setSaveable(false);
    }
    declare(ids_.newFile, FlagDecl{.name = "Create new file for each record"});
    if (Parameter* p = declare(ids_.currentTake, TextDecl{.name = "Current take", .gui = GuiLabel, .exported = false})) {
        p->setFlagB(true);
        p->setSaveable(false);
    }
    declare(ids_.neverOverwrite, FlagDecl{.name = "Never overwrite files"});
    declare(ids_.type1, FlagDecl{.name = "Save as Type 1 file", .value = true});
}

MIDIBufferBase::~MIDIBufferBase() { idle_.leave(getContext()); }

void MIDIBufferBase::initDSP() {
    KitModule::initDSP();
    idle_.follow(getContext());
}

void MIDIBufferBase::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // Clear, File and Save below react to their own id alone, so ParamAllChanged neither empties
    // the store nor writes a file.
    const bool all = id == ParamAllChanged;
    if (id == ids_.mode || all) {
        const std::int32_t mode = std::clamp(value<std::int32_t>(ids_.mode, Bypass), static_cast<std::int32_t>(Bypass),
                                             static_cast<std::int32_t>(Playback));
        // A restart is asked for only when the mode parameter itself changes to Capture or
        // Playback; ParamAllChanged publishes the mode without one.
        publishMode(mode, id == ids_.mode && mode != Bypass);
    }
    if (id == ids_.length || id == ids_.loopIn || id == ids_.loopOut || all)
        updateLengths();
    if (id == ids_.clear)
        clearRequest_ = value(ids_.clear, false);
    if (id == ids_.file)
        setParameterEditable(getParameter(ids_.save), !midi_buffer::textOf(getParameter(ids_.file)).empty());
    if (id == ids_.save)
        saveRequest_ = value(ids_.save, false);
    if (id == ids_.newFile || all) {
        const bool on = value(ids_.newFile, false);
        // The count starts over only when the option goes from off to on by its own id;
        // ParamAllChanged leaves the count as it is.
        if (on && !take_.newFilePerRecord && !all)
            takeCounter_ = 0;
        take_.newFilePerRecord = on;
    }
    if (id == ids_.neverOverwrite || all)
        take_.neverOverwrite = value(ids_.neverOverwrite, false);
    if (id == ids_.type1 || all)
        take_.type1 = value(ids_.type1, true);
}

// Swaps in the new mode while carrying over a pending restart bit. Capture with a restart stores
// 0x101; if Bypass follows before a block runs, the word becomes 0x100, and the next block sees
// Bypass with the restart still set. A failed exchange reloads word, so a bit that takeBlockState
// cleared meanwhile is not set again by mistake.
void MIDIBufferBase::publishMode(std::int32_t mode, bool restart) {
    const std::uint32_t next = static_cast<std::uint32_t>(mode) | (restart ? kRestartBit : 0u);
    std::uint32_t word = modeState_.load(std::memory_order_relaxed);
    // A restart no block has taken yet stays asked for, as a switch to Bypass
    // or a layout's values come after it.
    while (!modeState_.compare_exchange_weak(word, next | (word & kRestartBit), std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
}

double MIDIBufferBase::clampedValue(std::int32_t id, double lo, double hi, double fallback) {
    const double v = value(id, fallback);
    // std::clamp would return a NaN unchanged, and the callers cast the result to integers.
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

bool MIDIBufferBase::takeClearRequest() {
    // Reading and resetting in one step means one request clears the store once, even if another
    // is set right after.
    if (!clearRequest_.exchange(false))
        return false;
    setParameter(getParameter(ids_.clear), false);
    return true;
}

// The one handled method, "filename_set": a remote sender must not choose
// where files are written.
void MIDIBufferBase::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    applyOSCWritePath(*this, ids_.file, midi_buffer::kFilenameSet, arguments);
}

// The request flag stays set until saveTake returns, and the Save button is set back last.
void MIDIBufferBase::onNonGuiIdle() {
    if (!saveRequest_.load())
        return;
    saveTake();
    saveRequest_ = false;
    setParameter(getParameter(ids_.save), false);
}

void MIDIBufferBase::saveTake() {
    const std::string fileText = midi_buffer::textOf(getParameter(ids_.file));
    if (fileText.empty())
        return;
    std::string base, extension;
    TakeFile::split(fileText, base, extension);
    if (take_.newFilePerRecord) {
        // Takes are numbered per base name, so choosing another file starts the count at 0 again.
        if (base != lastBase_)
            takeCounter_ = 0;
        lastBase_ = base;
    }
    const std::string name = TakeFile::chooseName(fileText, takeCounter_, take_, std::time(nullptr));
    // A single 4/4 tempo of 120 BPM from the start; a store that counts in samples has to be
    // converted to quarter notes at this same tempo for the file to keep its timing.
    const std::multimap<double, TempoSignature> tempoMap = {{0.0, TempoSignature{4, 4, 120.0}}};
    std::multimap<double, MIDIEvent> events;
    // The lock covers only the copy. Blocks that meet it pass their input but neither store nor
    // play, so the slow file writing has to stay after the unlock.
    lockRetrying(storeMutex_);
    copyStoreLocked(events);
    storeMutex_.unlock();
    // A take that could not be written is not offered to the pool.
    if (TakeFile::write(name, events, tempoMap, take_.type1))
        MediaPool::instance().reloadWritten(name);
    if (take_.newFilePerRecord) {
        // The number is raised after the name was chosen, so the label shows the count including
        // this take: 1 after the first.
        ++takeCounter_;
        Parameter* current = getParameter(ids_.currentTake);
        setParameter(current, TakeFile::counterText(takeCounter_));
        fireParameterUpdate(current, true);
    }
}

} // namespace kestro
