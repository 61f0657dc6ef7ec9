/*
 * Records the module's input channels to audio files, either one interleaved file or several files
 * of one or two channels each. Changes to the file name and the record switch are posted as
 * commands; running them reserves a name, or opens and closes a take. On each block the render
 * thread interleaves the inputs into per-file buffers and passes them to the writers, under a
 * mutex it only tries. The idle tick shows elapsed time and size and reports writes that failed
 * after a close was asked. The mutex guards the slots, a second one the size probe and write
 * outcomes, and an atomic flag tells the render thread whether to record.
 */
#include "modules/audiofile/AudioFileOutput.h"
#include "modules/audiofile/RecordingFormat.h"

#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/files/FileUtils.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/AudioFileInfo.h"
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/media/Streamer.h"
#include "engine/osc/OSCCallback.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace kestro {

namespace {
namespace recorder_module {

// parameterChanged posts these two names, and executeCommand maps them back to acceptFileName and
// applyRecording; both sides must use the same constants.
constexpr const char* kSetFilenameCommand = "AFR_setFilename";
constexpr const char* kRecordingCommand = "AFR_applyRecording";
constexpr const char* kFilenameMethod = "filename_set";
constexpr OSCHandledMethod kHandled[] = {
    {.name = kFilenameMethod, .help = "Set the filename for recording:\n[string]"},
};
// The position in these lists matters: channelsPerFileValue takes the choice index plus one as the
// number of channels per file.
constexpr const char* kMono[] = {"mono"};
constexpr const char* kMonoStereo[] = {"mono", "stereo"};

// The port width is clamped exactly as the constructor clamps channels_. clockTick indexes
// sampleIn up to channels_ - 1, so the two must stay equal.
ModuleShape shapeFor(unsigned channels) {
    return {.typeId = "", .typeName = "Audio File Recorder",
            .ports = {.sampleIn = std::clamp(channels, 1u, AudioFileOutput::kMaxChannels)},
            .capabilitiesOff = CapRandomize, .handledOSCMethods = kHandled};
}

// Only a setting that is read successfully and is not zero selects WAV; a missing entry and a
// stored 0 both give AIFF.
std::string preferredExtension() {
    std::int32_t preferred = 0;
    return readConfigInt("DiskIO.preferredFormat", preferred) && preferred != 0 ? "wav" : "aiff";
}

// WAV for an extension that names no other container.
std::int32_t containerOf(const std::string& extension) {
    const std::int32_t container = recording_format::containerOfExtension(extension);
    return container < 0 ? StreamedAudioFileWrite::kWAV : container;
}

} // namespace recorder_module
} // namespace

AudioFileOutput::AudioFileOutput(unsigned channels, bool multipleFiles)
    : KitModule(recorder_module::shapeFor(channels)),
      channels_(std::clamp(channels, 1u, kMaxChannels)), multipleFiles_(multipleFiles) {
    // Uses the clamped count, not the argument, so a module asked for 0 channels is numbered as
    // one with 1.
    setTypeId(numberedTypeId("AudioFileOutput", channels_));
    if (Parameter* p = declare(BitDepthId, ChoiceDecl{.name = "Bit depth", .choices = recording_format::kBitDepths}))
        p->setFlagB(true);
    if (Parameter* p = declare(FileId, TextDecl{.name = "File", .gui = GuiFileSelector, .exported = false})) {
        p->setFlagB(true);
        // The name is left out of saved layouts until "Save filename" is on; parameterChanged then
        // makes it saveable.
        p->setSaveable(false);
        p->setProperty("fileOperation", "save");
        p->setProperty("fileType", "audio");
        p->setProperty("isDisabled", "1");
        p->setProperty("isMutableSaveable", "1");
    }
    if (Parameter* p = declare(RecordingId, FlagDecl{.name = "Recording", .gui = GuiToggleButton})) {
        p->setFlagB(true);
        // Locked from the start: acceptFileName unlocks the switch once a file name has been
        // reserved.
        p->setEditable(false);
        p->setSaveable(false);
        p->setStrict(true);
    }
    if (Parameter* p = declare(NewFilePerTakeId, FlagDecl{.name = "Create new files for each record"}))
        p->setFlagB(true);
    for (const auto& [id, name] : {std::pair{CurrentTakeId, "Current take"}, std::pair{ElapsedTimeId, "Elapsed time"},
                                   std::pair{SizeOnDiskId, "Size on disk"}}) {
        if (Parameter* p = declare(id, TextDecl{.name = name, .exported = false})) {
            p->setFlagB(true);
            p->setSaveable(false);
            if (id != CurrentTakeId)
                p->setProperty("isDisabled", "1");
        }
    }
    if (Parameter* p = declare(MultipleFilesId, FlagDecl{.name = "Create multiple files", .value = multipleFiles}))
        p->setFlagB(true);
    // Stereo files are offered only when the channels pair up. With 5 channels, 5 / 2 would give
    // two files and leave the fifth channel unrecorded.
    const bool even = channels_ % 2 == 0;
    if (Parameter* p = declare(ChannelsPerFileId,
                               ChoiceDecl{.name = "Channels per file",
                                          .choices = even ? std::span<const char* const>(recorder_module::kMonoStereo)
                                                          : std::span<const char* const>(recorder_module::kMono)}))
        p->setFlagB(true);
    for (const auto& [id, name] : {std::pair{NeverOverwriteId, "Never overwrite files"},
                                   std::pair{SaveFilenameId, "Save filename"},
                                   std::pair{NeverAppendId, "Never append to files"}})
        if (Parameter* p = declare(id, FlagDecl{.name = name}))
            p->setFlagB(true);
    // A first count for mono files only; allocateBuffers, called from initDSP, lays the slots out
    // again for the real channels per file and gives them their buffers.
    slots_.resize(multipleFiles_ ? channels_ : 1);
}

AudioFileOutput::~AudioFileOutput() {
    if (idleRegistered_)
        if (VorbelContext* context = getContext())
            context->removeNonGuiIdleListener(this);
    // The clock is detached before the mutex is taken and the files are closed, so the render
    // callback is out of the way before the slots are emptied.
    clock_.detach();
    std::lock_guard<std::mutex> lock(mutex_);
    // A recording still open is closed complete.
    closeAllFiles();
}

// --- helpers ------------------------------------------------------------------------------

bool AudioFileOutput::offline() const {
    // Without a DSP record the module counts as running in real time.
    const DSPInfo* info = getDSPInfo();
    return info && info->offline.load() != 0;
}

std::string AudioFileOutput::fileValue() {
    Parameter* p = getParameter(FileId);
    return p ? p->getStringValue() : std::string();
}

std::int32_t AudioFileOutput::channelsPerFileValue() {
    // Choice 0 is mono, hence the plus one. The cap keeps a file from asking for more channels
    // than there are: choice 1 on a one-channel module gives min(2, 1) = 1. allocateBuffers
    // divides by this, so it must not be 0.
    return std::min<std::int32_t>(value<std::int32_t>(ChannelsPerFileId) + 1, static_cast<std::int32_t>(channels_));
}

void AudioFileOutput::setText(std::int32_t id, const std::string& text, bool fire) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, text);
        if (fire)
            fireParameterUpdate(p, false);
    }
}

void AudioFileOutput::setEditable(std::int32_t id, bool editable) {
    if (Parameter* p = getParameter(id))
        setParameterEditable(p, editable);
}

// --- names ---------------------------------------------------------------------------------

std::string AudioFileOutput::makeFileName(const std::string& path, bool newFilePerTake, std::int32_t index,
                                          bool checkExisting, std::string& lastName) {
    // Only the last component holds the extension: /a/my.dir/rec has none.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    std::string stem = path;
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        extension = path.substr(dot + 1);
    } else {
        extension = recorder_module::preferredExtension();
    }
    // The name grows as stem, take, index, then time stamp: "/a/rec.wav" with take 3 and index 1
    // becomes "/a/rec_0003_1.wav". An index of -1 means a single file and adds nothing.
    std::string base = stem;
    if (newFilePerTake) {
        // Holds the underscore, the at most eleven characters of a 32-bit number and the
        // terminator. Takes above 9999 simply get more digits.
        char take[16];
        std::snprintf(take, sizeof take, "_%04d", takeNumber_);
        base += take;
    }
    const std::string suffix = index != -1 ? "_" + std::to_string(index) : std::string();
    const std::string candidate = base + suffix + "." + extension;
    // Kept without take number or index, since startTake compares it with the path the user chose
    // to see whether a take follows another under the same name.
    lastName = stem + "." + extension;
    if (!(checkExisting && neverOverwrite_ && fileExists(candidate)))
        return candidate;
    // Two takes within one second would share the stamp: count on.
    const std::string stamp = fileTimeStamp();
    std::string stamped = base + suffix + "_" + stamp;
    std::string name = stamped + "." + extension;
    for (int n = 2; fileExists(name) && n < 10000; ++n)
        name = stamped + "_" + std::to_string(n) + "." + extension;
    // With numbered takes lastName stays the plain path, so startTake still finds it equal and
    // counts the take number on. Otherwise it becomes the stamped name, without the index, and no
    // longer equals the chosen path.
    if (!newFilePerTake)
        lastName = base + "_" + stamp + "." + extension;
    // Keeps startTake from appending while set; a new file name or a change of "Never overwrite
    // files" clears it.
    timeStamped_ = true;
    return name;
}

// Checks a newly chosen name and puts it on the streamer's list of files open for writing, so that
// it is held before any take begins. Recording becomes possible only when this succeeds.
void AudioFileOutput::acceptFileName() {
    const std::string v = fileValue();
    // Choosing again a name that is reserved as it stands, or that the last take used, changes
    // nothing; in particular the take number is not reset.
    if (v.empty() || v == reservedName_ || v == lastName_)
        return;
    Streamer& streamer = Streamer::instance();
    // The earlier reservation is given back first, so the module holds at most one.
    if (!reservedName_.empty() && streamer.isFileOpenedInWrite(reservedName_))
        streamer.removeFileFromOpenWriteList(reservedName_);
    // startTake locks the bit depth and stopTake leaves it locked, so a continued file keeps its
    // format; a new name is what unlocks it.
    setEditable(BitDepthId, true);
    std::string scratch;
    // Index 0 stands for the whole set when several files are made. Existing files are not looked
    // for yet, and the last name goes to a scratch string so that lastName_ still describes the
    // last take.
    const std::string name = makeFileName(v, newFilePerTake_, multipleFiles_ ? 0 : -1, false, scratch);
    const bool writing = streamer.isFileOpenedInWrite(name);
    if (writing || streamer.isFileOpenedInRead(name)) {
        postModuleError(writing ? "File is already opened for writing" : "File is already opened for reading");
        // startTake recognises this text and refuses to record under it.
        setText(FileId, "No Selection", false);
        setEditable(RecordingId, false);
        return;
    }
    streamer.addFileToOpenWriteList(name);
    reservedName_ = name;
    setEditable(RecordingId, true);
    // The first take under a new name uses 1 as it is, because startTake counts on only when the
    // path equals lastName_.
    if (newFilePerTake_)
        takeNumber_ = 1;
    setText(ElapsedTimeId, "", true);
    setText(SizeOnDiskId, "", true);
}

// --- takes ---------------------------------------------------------------------------------

// Under the mutex.
void AudioFileOutput::closeAllFiles() {
    // Without a streamer there is nothing to queue a close on, so the files are deleted directly.
    Streamer* streamer = Streamer::get();
    for (Slot& slot : slots_) {
        if (!slot.file)
            continue;
        // The DSP record is read only with a file to close: a module with
        // none left may outlive its context.
        if (streamer)
            IORequest::createCloseRequest(*streamer, slot.file, offline());
        else
            delete slot.file;
        // The file has been handed over or deleted, so the slot must forget it; clockTick skips a
        // slot without a file.
        slot.file = nullptr;
    }
    {
        // Taken while mutex_ is held, here and in startTake. Code holding sizeMutex_ must
        // therefore not ask for mutex_, or the two orders could deadlock.
        std::lock_guard<std::mutex> lock(sizeMutex_);
        sizePath_.clear();
        sizeFiles_ = 0;
    }
    // startTake comes through here before it opens its files, so the module's own reservation is
    // off the list by then.
    if (streamer && !reservedName_.empty() && streamer->isFileOpenedInWrite(reservedName_))
        streamer->removeFileFromOpenWriteList(reservedName_);
    reportFailedWrites();
}

// The disk thread writes a take's last buffers after the close was asked:
// a failure there is known only from the outcome it leaves.
void AudioFileOutput::reportFailedWrites() {
    // Paths are collected under the lock and posted after it is released, so that posting an error
    // does not hold up whoever needs sizeMutex_.
    std::vector<std::string> failed;
    {
        std::lock_guard<std::mutex> lock(sizeMutex_);
        std::erase_if(writtenFiles_, [&](const WrittenFile& file) {
            // Closed first: once closed, failed no longer changes.
            const bool closed = file.outcome->closed.load();
            // A failed file is dropped from the list as soon as it is seen, even if still open, so
            // it is reported once. One closed without failure is dropped silently; one still open
            // stays for the next idle tick.
            if (file.outcome->failed.load()) {
                failed.push_back(file.path);
                return true;
            }
            return closed;
        });
    }
    for (const std::string& path : failed)
        postModuleError("Recording failed, the file is incomplete: " + path);
}

// Lays out slots and buffers for the current channel settings, ending any open take. With 8
// channels, 2 per file and a block of 512, it makes 4 slots of 1024 floats; as a single file, 1
// slot of 4096. clockTick fills bufferSize frames per slot, so blockSize must be no smaller than
// that.
void AudioFileOutput::allocateBuffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before slots_.clear(): the slots hold plain pointers, and clearing them first
    // would lose the open files.
    closeAllFiles();
    const DSPInfo* info = getDSPInfo();
    const std::size_t block = info ? static_cast<std::size_t>(info->blockSize) : 0;
    const std::uint32_t count = multipleFiles_ ? channels_ / static_cast<std::uint32_t>(channelsPerFile_) : 1;
    slots_.clear();
    slots_.resize(count);
    const std::size_t floats = (multipleFiles_ ? static_cast<std::size_t>(channelsPerFile_) : channels_) * block;
    // At least one float is allocated, so that a slot has a buffer even before a DSP record gives
    // a block size.
    for (Slot& slot : slots_)
        slot.buffer.reset(new float[std::max<std::size_t>(floats, 1)]());
}

void AudioFileOutput::applyRecording() {
    bool on = false;
    if (Parameter* p = getParameter(RecordingId))
        p->getValue(on);
    // Compares the switch with the real state, so a repeated command does nothing. A refused take
    // sets the switch back to off, and a command following from that ends here.
    if (on == recording_.load())
        return;
    if (on)
        startTake();
    else
        stopTake();
}

// Works out the names, checks them against readers, tries each file, and only then opens them;
// recording_ is set last, so the render thread starts on complete slots. The mutex is held
// throughout, so a clockTick meanwhile gives up its block. A failure on the way restores the names
// and the switch.
void AudioFileOutput::startTake() {
    framesRecorded_.store(0);
    // No real time equals -1, so the next idle tick is sure to show 00:00:00.
    lastShownSeconds_ = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    recording_.store(false);
    std::string path = fileValue();
    if (path.empty() || path == "No Selection") {
        if (Parameter* p = getParameter(RecordingId))
            setParameter(p, false);
        return;
    }
    std::string extension;
    getFileExtension(path, extension);
    if (extension.empty()) {
        extension = recorder_module::preferredExtension();
        // Completed before the comparison with lastName_, which carries an extension too. Without
        // it a second take under a bare name would not be seen as following the first.
        path += "." + extension;
    }
    // A refused take leaves the names as it found them: the next take gets
    // its number and, the first after a new name, a new file; a time stamp
    // it gave a name does not keep the next take from continuing the last file.
    const std::int32_t takeNumber = takeNumber_;
    const std::string lastName = lastName_;
    const bool timeStamped = timeStamped_;
    bool append = false;
    // The same name as the last take: with numbered takes "rec_0001.wav" is followed by
    // "rec_0002.wav", otherwise the file is continued. "Never append to files" or a time-stamped
    // name makes it a fresh file instead.
    if (!lastName_.empty() && lastName_ == path) {
        if (newFilePerTake_)
            ++takeNumber_;
        else
            append = !neverAppend_ && !timeStamped_;
    }
    closeAllFiles();
    const std::int32_t container = recorder_module::containerOf(extension);
    std::int32_t wavex = 1;
    readConfigInt("DiskIO.wavex", wavex);
    const DSPInfo* info = getDSPInfo();
    const auto rate = info ? static_cast<std::int32_t>(info->sampleRateInt) : 44100;
    std::string name;
    takePaths_.clear();
    // The files this take makes, not those it finds (a continued one among them).
    std::vector<std::string> made;
    try {
        // Bounded by the slot count because the opening loop below indexes slots_ with the same
        // number.
        const std::size_t files = std::min(multipleFiles_ ? slots_.size() : std::size_t{1}, slots_.size());
        std::vector<std::string> names;
        for (std::size_t i = 0; i < files; ++i)
            names.push_back(makeFileName(path, newFilePerTake_, multipleFiles_ ? static_cast<std::int32_t>(i) : -1,
                                         !append, lastName_));
        // Checked before any file is opened: opening empties or extends the
        // file a player may have taken up since the last take.
        for (const std::string& taken : names)
            if (Streamer::instance().isFileOpenedInRead(taken))
                throw AudioFileException("File is already opened for reading: " + taken);
        // Every file is tried before any is opened: opening one empties it, so
        // a take refused at its second file would leave the first emptied.
        // Tried for appending, which changes nothing in a file there already.
        for (const std::string& each : names) {
            std::string system;
            toSystemEncoding(each, system);
            std::error_code error;
            // symlink_status does not follow links, so a link whose target is absent counts as
            // found and is not removed if the take is refused.
            const bool found = std::filesystem::exists(std::filesystem::symlink_status(system, error));
            std::FILE* tried = std::fopen(system.c_str(), "ab");
            if (!tried)
                throw AudioFileException("Can not open file for writing : " + each);
            std::fclose(tried);
            if (!found)
                made.push_back(system);
        }
        for (std::size_t i = 0; i < files; ++i) {
            name = names[i];
            std::string system;
            toSystemEncoding(name, system);
            // The previous take's close may only have been queued, so its writer can still be at
            // work on this very file when a take continues it.
            if (!recording_format::waitForEarlierWriter(Streamer::instance(), system))
                throw AudioFileException("File is already opened for writing: " + name);
            const auto fileChannels = multipleFiles_ ? channelsPerFile_ : static_cast<std::int32_t>(channels_);
            auto* file = new StreamedAudioFileWrite(system, container, wavex, rate, bits_, fileChannels, append);
            // A continued file keeps its own header: frames of another rate
            // or channel count would be read as its own.
            if (append && (file->info.sampleRate != rate || file->info.channels != fileChannels)) {
                // The file is not in a slot yet, so the catch block would not find it; it has to
                // be freed here.
                delete file;
                throw AudioFileException("Can not continue " + name + ": its sample rate or channels differ");
            }
            slots_[i].file = file;
            takePaths_.push_back(name);
        }
    } catch (const AudioFileException& e) {
        // The take's files opened before the one refused go too: held open,
        // they would keep their names from players until the next take.
        // Closed here, as nothing was written to them: left to the disk
        // thread, a close would complete the file made next under its name.
        for (Slot& slot : slots_) {
            IORequest::createCloseRequest(Streamer::instance(), slot.file, true);
            slot.file = nullptr;
        }
        // The slots are already empty by now; this clears the size probe and collects failed
        // writes.
        closeAllFiles();
        // Those it made are removed: an empty file left would take the next
        // take's name, which then gets a time stamp with "Never overwrite files".
        for (const std::string& file : made) {
            std::error_code error;
            // remove also returns false, with no error set, when the file is already gone; only a
            // real error is logged.
            if (!std::filesystem::remove(file, error) && error)
                TraceLog::error("Cannot remove the refused take's file " + file + ": " + error.message());
        }
        takeNumber_ = takeNumber;
        lastName_ = lastName;
        timeStamped_ = timeStamped;
        if (Parameter* p = getParameter(RecordingId))
            setParameter(p, false);
        // Released first, so that the error is not posted with the mutex held.
        lock.unlock();
        postModuleError(e.what());
        return;
    }
    // With several files, name holds the last one opened.
    if (newFilePerTake_)
        setText(CurrentTakeId, name, true);
    // A change to the file layout calls allocateBuffers, which would close the take, so these stay
    // locked while recording.
    for (std::int32_t id : {BitDepthId, FileId, MultipleFilesId, ChannelsPerFileId})
        setEditable(id, false);
    // closeAllFiles has already given the reservation back. Were the name kept, the close that
    // ends this take would strike it from the write list a second time.
    reservedName_.clear();
    {
        // The idle tick reads these copies instead of the slots, so it never needs mutex_. The
        // outcomes are kept apart because reportFailedWrites asks for them after the slots have
        // given their files up.
        std::lock_guard<std::mutex> size(sizeMutex_);
        if (!slots_.empty() && slots_[0].file) {
            sizePath_ = slots_[0].file->path;
            sizeFiles_ = slots_.size();
        }
        for (const Slot& slot : slots_)
            if (slot.file)
                writtenFiles_.push_back({slot.file->path, slot.file->outcome()});
    }
    // Set while the mutex is still held, after every slot has its file.
    recording_.store(true);
    lock.unlock();
    postInstanceEvent(RedrawRequest);
}

void AudioFileOutput::stopTake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the files are closed, so that later blocks leave at the flag without
        // trying the lock.
        recording_.store(false);
        closeAllFiles();
    }
    postInstanceEvent(RedrawRequest);
    // The bit depth is left locked on purpose of the list here: only acceptFileName, given a new
    // name, unlocks it.
    for (std::int32_t id : {FileId, MultipleFilesId, ChannelsPerFileId})
        setEditable(id, true);
}

// --- the render thread ------------------------------------------------------------------------

void AudioFileOutput::clockTick(std::uint64_t sampleTime, bool preBlock) {
    // Works only on the pass after the block. Inputs are gathered even when nothing is being
    // recorded; the flag is looked at afterwards.
    if (preBlock || getRequestedMode() != 0)
        return;
    gatherInputs(sampleTime, true);
    if (!recording_.load(std::memory_order_relaxed))
        return;
    // Waiting here would stall the render thread. A block that meets a held lock is neither
    // written nor counted in framesRecorded_.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const DSPInfo* info = getDSPInfo();
    const auto block = static_cast<std::uint32_t>(info->bufferSize);
    const bool direct = info->offline.load(std::memory_order_relaxed) != 0;
    framesRecorded_.fetch_add(block, std::memory_order_relaxed);
    if (slots_.empty() || !slots_[0].file)
        return;
    const std::int32_t format = slots_[0].file->info.format;
    // Dropping the lowest bit and all above the low 16 maps 6 and 7 both to 6, so 0x10007 takes
    // the float branch as well; other codes go through integerSample. The first slot's format
    // serves for all, as startTake opens every file with the same container and bit depth.
    const bool floats = ((format & ~1) & 0xFFFF) == 6;
    const std::uint32_t perFile = multipleFiles_ ? static_cast<std::uint32_t>(channelsPerFile_) : channels_;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (!slot.file)
            continue;
        float* out = slot.buffer.get();
        // Each file takes a consecutive run of inputs: with 2 channels per file, slot 2 starts at
        // input 4. Samples are interleaved frame by frame.
        const std::uint32_t first = static_cast<std::uint32_t>(i) * perFile;
        for (std::uint32_t f = 0; f < block; ++f)
            for (std::uint32_t c = 0; c < perFile; ++c) {
                const Sample v = sampleIn[first + c][f];
                *out++ = floats ? static_cast<float>(v) : recording_format::integerSample(v);
            }
        recording_format::writeSamples(*slot.file, slot.buffer.get(), block * perFile, perFile, direct);
    }
}

void AudioFileOutput::initDSP() {
    Vorbel::initDSP();
    // Buffers must exist before the clock is attached, since its ticks write into them. The flag
    // below keeps a repeated initDSP from registering the idle listener twice.
    allocateBuffers();
    clock_.attach();
    if (VorbelContext* context = getContext(); context && !idleRegistered_) {
        context->addNonGuiIdleListener(this);
        idleRegistered_ = true;
    }
}

void AudioFileOutput::onNonGuiIdle() {
    reportFailedWrites();
    const DSPInfo* info = getDSPInfo();
    if (!info || info->sampleRate <= 0)
        return;
    const auto seconds = static_cast<std::int64_t>(static_cast<double>(framesRecorded_.load()) * (1.0 / info->sampleRate));
    // Nothing is redrawn until the whole second changes, which also limits the file size probe to
    // about once per second.
    if (seconds == lastShownSeconds_)
        return;
    lastShownSeconds_ = seconds;
    char text[48];
    // 3725 seconds are shown as 01:02:05.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    setText(ElapsedTimeId, text, true);
    if (!recording_.load())
        return;
    std::string path;
    std::size_t files = 0;
    {
        // The path is copied out so that the file system is asked without the lock; the take may
        // end in between.
        std::lock_guard<std::mutex> lock(sizeMutex_);
        path = sizePath_;
        files = sizeFiles_;
    }
    if (path.empty())
        return;
    if (duringSizeProbeForTests)
        duringSizeProbeForTests(*this);
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    // Only the first file is measured and the others are taken to be as large: 5242880 bytes with
    // 2 files shows 10.000000 MB. A failed probe gives 0, which leaves the last text standing.
    const double size = error ? 0.0 : static_cast<double>(bytes) / 1048576.0 * static_cast<double>(files);
    if (size > 0.001) {
        char megabytes[64];
        std::snprintf(megabytes, sizeof megabytes, "%f MB", size);
        setText(SizeOnDiskId, megabytes, true);
    }
}

void AudioFileOutput::preDSPInfoChanged() {
    Vorbel::preDSPInfoChanged();
    // Pairs with afterContextChange in dspInfoChanged; the buffers are replaced between the two.
    clock_.beforeContextChange();
}

void AudioFileOutput::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    // The block size may have changed, so the buffers are made anew, which closes an open take.
    // The clock is told last, when the new buffers are in place.
    allocateBuffers();
    recording_.store(false);
    clock_.afterContextChange();
    postInstanceEvent(RedrawRequest);
}

// --- parameters, commands, OSC --------------------------------------------------------------

void AudioFileOutput::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    switch (id) {
    case ParamAllChanged:
        bits_ = recording_format::bitsOfChoice(value<std::int32_t>(BitDepthId), bits_);
        newFilePerTake_ = value<bool>(NewFilePerTakeId);
        if (newFilePerTake_)
            takeNumber_ = 1;
        multipleFiles_ = value<bool>(MultipleFilesId);
        channelsPerFile_ = channelsPerFileValue();
        // Needs multipleFiles_ and channelsPerFile_ from the lines above, as both decide the
        // number and size of the slots.
        allocateBuffers();
        neverOverwrite_ = value<bool>(NeverOverwriteId);
        if (value<bool>(SaveFilenameId)) {
            if (Parameter* file = getParameter(FileId))
                file->setSaveable(true);
            // A restored name takes the same way as one just chosen, so it is checked and reserved
            // before recording is unlocked.
            postModuleCommand(recorder_module::kSetFilenameCommand);
        }
        neverAppend_ = value<bool>(NeverAppendId);
        break;
    case BitDepthId: bits_ = recording_format::bitsOfChoice(value<std::int32_t>(BitDepthId), bits_); break;
    case FileId:
        timeStamped_ = false;
        postModuleCommand(recorder_module::kSetFilenameCommand);
        break;
    case RecordingId: postModuleCommand(recorder_module::kRecordingCommand); break;
    case NewFilePerTakeId:
        newFilePerTake_ = value<bool>(NewFilePerTakeId);
        if (newFilePerTake_)
            takeNumber_ = 1;
        break;
    case MultipleFilesId: {
        const bool on = value<bool>(MultipleFilesId);
        // Reallocating closes the open files, so a notification that brings no change must not get
        // that far.
        if (on != multipleFiles_) {
            multipleFiles_ = on;
            TraceLog::info("Diff state.");
            allocateBuffers();
        }
        break;
    }
    case ChannelsPerFileId: {
        const std::int32_t perFile = channelsPerFileValue();
        if (perFile != channelsPerFile_) {
            channelsPerFile_ = perFile;
            // With a single file all channels share one slot, so the new value is only remembered.
            if (multipleFiles_) {
                TraceLog::info("Diff channels");
                allocateBuffers();
            }
        }
        break;
    }
    case NeverOverwriteId:
        neverOverwrite_ = value<bool>(NeverOverwriteId);
        timeStamped_ = false;
        break;
    case SaveFilenameId:
        if (Parameter* file = getParameter(FileId))
            file->setSaveable(value<bool>(SaveFilenameId));
        break;
    case NeverAppendId: neverAppend_ = value<bool>(NeverAppendId); break;
    default: break;
    }
}

bool AudioFileOutput::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees every command first, but its answer counts only for names other than the
    // two handled here.
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name == recorder_module::kSetFilenameCommand) {
        acceptFileName();
        return true;
    }
    if (name == recorder_module::kRecordingCommand) {
        applyRecording();
        return true;
    }
    return handled;
}

// The one handled method, "filename_set": a path from the network, only
// inside the product's folders.
void AudioFileOutput::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    applyOSCWritePath(*this, FileId, recorder_module::kFilenameMethod, arguments);
}

} // namespace kestro
