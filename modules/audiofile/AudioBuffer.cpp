/*
 * Holds up to five seconds of stereo sound as rows of one block each, which process() fills in
 * Capture and plays in Playback, with a gain ramp on the output. Recording writes the left rows to
 * a mono file. The owning thread opens the writer and passes it through pending_; the render
 * thread writes to it and hands it back through ending_, or closes it at once when offline.
 * Parameter values and requests cross over in atomics, module commands call the owning thread, and
 * close notices carry each live take's outcome back for the media pool.
 */
#include "modules/audiofile/AudioBuffer.h"
#include "modules/audiofile/RecordingFormat.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/FileUtils.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/AudioFileInfo.h"
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileWrite.h"
#include "engine/media/Streamer.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kestro {

namespace {
namespace audio_buffer {

// Names shared by postModuleCommand and executeCommand. The first is posted when the Recording
// parameter changes, the other two by the render thread, which leaves closing files and making
// error texts to the owning thread.
constexpr const char* kRecordingCommand = "AB_applyRecording";
constexpr const char* kEndCommand = "AB_endRecording";
constexpr const char* kFailedCommand = "AB_recordingFailed";
// process() compares the chosen index with Capture and Playback, so the order of these names has
// to follow those values.
constexpr const char* kModes[] = {"Bypass", "Capture", "Playback"};
// 10^(10/20), the linear gain of +10 dB.
constexpr double kPlusTenDecibels = 3.1622776601683795;
constexpr std::size_t kMaxPoolPath = 511;
// The writer's WAV variant for a plain header whatever the bit depth.
constexpr std::int32_t kPlainWAV = -1;

// -1 for an extension that names no container.
std::int32_t containerOf(const std::string& path) {
    std::string extension;
    getFileExtension(path, extension);
    return recording_format::containerOfExtension(extension);
}

} // namespace audio_buffer
} // namespace

AudioBuffer::AudioBuffer()
    : KitModule({.typeId = "com.kestro.AudioBuffer", .typeName = "Audio Buffer", .ports = {.sampleIn = 2, .sampleOut = 2}}) {
    if (Parameter* p = declare(BufferModeId, ChoiceDecl{.name = "Buffer Mode", .choices = audio_buffer::kModes}))
        p->setFlagB(true);
    // The maximum of 5 seconds belongs with the length in allocateBuffers and the factor 0.2 in
    // updateUsedBlocks; all three have to change together.
    declare(BufferSizeId, NumberDecl{.name = "Buffer Size", .value = 5.0, .min = 0.0, .max = 5.0, .step = 0.01,
                                     .unit = "s", .precision = 3, .flagB = true});
    if (Parameter* p = declare(BitDepthId, ChoiceDecl{.name = "Bit depth", .choices = recording_format::kBitDepths}))
        p->setFlagB(true);
    if (Parameter* p = declare(FileId, TextDecl{.name = "File", .gui = GuiFileSelector, .exported = false})) {
        p->setFlagB(true);
        p->setProperty("fileOperation", "save");
        p->setProperty("fileType", "audio");
        p->setProperty("isDisabled", "1");
    }
    // Locked until parameterChanged sees a file path, and not saved, so that loading a layout does
    // not bring back a running recording.
    if (Parameter* p = declare(RecordingId, FlagDecl{.name = "Recording", .gui = GuiToggleButton})) {
        p->setFlagB(true);
        p->setEditable(false);
        p->setSaveable(false);
        p->setStrict(true);
    }
    declare(PlaybackAmplitudeId, NumberDecl{.name = "Playback Amplitude", .value = 1.0, .min = 0.0,
                                            .max = audio_buffer::kPlusTenDecibels, .step = 0.01, .unit = "dB",
                                            .precision = 3, .curve = CurveCubeGain, .flagB = true});
    if (Parameter* p = declare(ClearBufferId, FlagDecl{.name = "Clear Buffer", .gui = GuiButton})) {
        p->setFlagB(true);
        p->setSaveable(false);
        p->setStrict(true);
    }
}

AudioBuffer::~AudioBuffer() {
    // A recording still open is closed complete.
    Streamer* streamer = Streamer::get();
    // A writer may be waiting to be picked up, in use, or waiting to be closed; all three places
    // are emptied here. Without a streamer it is deleted directly.
    for (StreamedAudioFileWrite* file : {pending_.exchange(nullptr), writer_, ending_.exchange(nullptr)}) {
        if (!file)
            continue;
        if (streamer)
            IORequest::createCloseRequest(*streamer, file, offline());
        else
            delete file;
    }
    writer_ = nullptr;
}

bool AudioBuffer::offline() const {
    const DSPInfo* info = getDSPInfo();
    return info && info->offline.load() != 0;
}

// --- buffers --------------------------------------------------------------------------------

void AudioBuffer::allocateBuffers() {
    const DSPInfo* info = getDSPInfo();
    if (!info)
        return;
    blockSize_ = info->blockSize;
    const auto fiveSeconds = static_cast<std::int32_t>(info->sampleRate * 5.0);
    // Rounded down to whole blocks: 48000 Hz gives 240000 samples, and with blocks of 512 that
    // makes 468 rows, or 239616 samples.
    totalBlocks_ = static_cast<std::int32_t>(static_cast<float>(fiveSeconds) / static_cast<float>(blockSize_));
    const std::size_t samples = static_cast<std::size_t>(totalBlocks_) * static_cast<std::size_t>(blockSize_);
    left_.assign(samples, Sample(0));
    right_.assign(samples, Sample(0));
    row_.assign(static_cast<std::size_t>(blockSize_), 0.0f);
}

void AudioBuffer::updateUsedBlocks() {
    const double seconds = value<double>(BufferSizeId, 5.0);
    // A stored size past the buffer uses all of it; NaN and negatives none.
    const double blocks = seconds * 0.2 * totalBlocks_;
    // The negated comparison also catches NaN, and the cast sees only values between 0 and
    // totalBlocks_. With 468 rows, 2.5 seconds give 2.5 * 0.2 * 468 = 234.
    usedBlocks_.store(!(blocks > 0.0) ? 0 : blocks >= totalBlocks_ ? totalBlocks_ : static_cast<std::int32_t>(blocks));
}

void AudioBuffer::initDSP() {
    Vorbel::initDSP();
    allocateBuffers();
}

void AudioBuffer::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    // The used part is a share of totalBlocks_, so the buffers are sized first. position_ counted
    // rows of the old size and starts again.
    allocateBuffers();
    updateUsedBlocks();
    position_ = 0;
}

// --- recording ------------------------------------------------------------------------------

// Owning thread: opens the file for the next block.
void AudioBuffer::openRecording() {
    Parameter* file = getParameter(FileId);
    const std::string path = file ? file->getStringValue() : std::string();
    if (path.empty() || usedBlocks_.load() < 1)
        return;
    // The render thread ends the last take at its next block and then
    // posts the end, which opens this one.
    if (taking_.load()) {
        // Only a start that follows a stop asks for a new take: on, off, on within one block
        // reopens, while a repeated start leaves the running take alone.
        reopen_ = stopAsked_;
        return;
    }
    // Nothing is left for a stop still unread to end but this take.
    stopRequest_.store(false);
    // A take stopped just now may have its close queued behind this
    // command: it is sent first, or a wait for it could never end.
    finishClose();
    const DSPInfo* info = getDSPInfo();
    const std::int32_t container = audio_buffer::containerOf(path);
    StreamedAudioFileWrite* writer = nullptr;
    if (info && container >= 0) {
        try {
            std::string system;
            toSystemEncoding(path, system);
            // Its last buffers would otherwise land in the new file.
            if (!recording_format::waitForEarlierWriter(Streamer::instance(), system))
                throw AudioFileException("File is already opened for writing: " + path);
            // A plain WAV header even at 24 or 32 bits: the take is mono.
            writer = new StreamedAudioFileWrite(system, container, audio_buffer::kPlainWAV,
                                                static_cast<std::int32_t>(info->sampleRateInt), bits_.load(), 1, false);
        } catch (const AudioFileException&) {
            writer = nullptr;
        }
    }
    if (!writer) {
        TraceLog::error(getTypeName() + " can't create audio file " + path);
        return;
    }
    stopAsked_ = false;
    // Set before the writer is handed over. The other way round, process() could take and end the
    // recording first, and taking_ would then stay true with nothing left to clear it.
    taking_.store(true);
    pending_.store(writer);
}

// Render thread: the recording ends at this block boundary.
void AudioBuffer::endRecording() {
    StreamedAudioFileWrite* file = writer_;
    writer_ = nullptr;
    if (!file)
        return;
    taking_.store(false);
    if (offline()) {
        // Path and outcome are fetched first because the close or delete takes the file away; the
        // shared outcome outlives it.
        const std::string path = file->path;
        // Closed at once; an encoder still writes its last frames there.
        const std::shared_ptr<const FileWriteOutcome> outcome = file->outcome();
        if (Streamer* streamer = Streamer::get())
            IORequest::createCloseRequest(*streamer, file, true);
        else
            delete file;
        if (outcome->failed.load())
            reportFailedRecording(path);
        else
            postPoolLoad(path);
    } else {
        // Stored before the command is posted, so that finishClose finds the file when the command
        // runs.
        ending_.store(file);
    }
    // Posted after an offline close too: finishClose then has nothing to do, but a waiting reopen_
    // still gets its turn.
    postModuleCommand(audio_buffer::kEndCommand);
}

// Owning thread: the close goes to the disk thread; it reports back when done.
void AudioBuffer::finishClose() {
    StreamedAudioFileWrite* file = ending_.exchange(nullptr);
    Streamer* streamer = Streamer::get();
    if (!file || !streamer) {
        delete file;
        return;
    }
    CloseNotice* notice = nullptr;
    // The search starts after the notice used last and wraps round: with four notices and
    // nextNotice_ at 3 it looks at 3, 0, 1, 2.
    for (std::size_t k = 0; k < kCloseNotices && !notice; ++k) {
        CloseNotice& candidate = (*notices_)[(nextNotice_ + k) % kCloseNotices];
        if (candidate.state.load(std::memory_order_acquire) == CloseNotice::Free) {
            notice = &candidate;
            nextNotice_ = (nextNotice_ + k + 1) % kCloseNotices;
        }
    }
    const std::string path = file->path;
    // The file is gone once closed: its last buffers' fate comes with the notice.
    std::shared_ptr<const FileWriteOutcome> outcome = file->outcome();
    IORequest::createCloseRequest(*streamer, file, false);
    // The file is closed all the same; without a notice its end is not reported and it is not
    // pooled.
    if (!notice) {
        TraceLog::error(getTypeName() + ": too many takes closing at once, not offered to the media pool: " + path);
        return;
    }
    // A notice goes from Free to Closing to Closed, then back to Free, by way of Failed when the
    // write failed. Path and flag are set before the state is released, and the render thread
    // reads them only once it sees Closed.
    notice->path = path;
    notice->failed.store(false, std::memory_order_relaxed);
    notice->state.store(CloseNotice::Closing, std::memory_order_release);
    // The array is held with the notice: the module may be gone by then.
    streamer->post([notices = notices_, notice, outcome] {
        notice->failed.store(outcome->failed.load(), std::memory_order_relaxed);
        notice->state.store(CloseNotice::Closed, std::memory_order_release);
    });
}

// Render thread: every take closed since the last block is pooled, or
// left for the owning thread to report, where the error's text is made.
void AudioBuffer::takeCloseNotices() {
    bool failed = false;
    for (CloseNotice& notice : *notices_) {
        if (notice.state.load(std::memory_order_acquire) != CloseNotice::Closed)
            continue;
        if (notice.failed.load(std::memory_order_relaxed)) {
            // Failed keeps the notice and its path reserved until reportFailedCloses has used
            // them. One command is enough for several failures, since that method walks through
            // all notices.
            notice.state.store(CloseNotice::Failed, std::memory_order_release);
            failed = true;
        } else {
            postPoolLoad(notice.path);
            notice.state.store(CloseNotice::Free, std::memory_order_release);
        }
    }
    if (failed)
        postModuleCommand(audio_buffer::kFailedCommand);
}

void AudioBuffer::reportFailedCloses() {
    for (CloseNotice& notice : *notices_) {
        if (notice.state.load(std::memory_order_acquire) != CloseNotice::Failed)
            continue;
        reportFailedRecording(notice.path);
        // Freed only after the report, because a free notice may get a new path.
        notice.state.store(CloseNotice::Free, std::memory_order_release);
    }
}

void AudioBuffer::reportFailedRecording(const std::string& path) {
    postModuleError("Recording failed, the file is incomplete: " + path);
}

void AudioBuffer::postPoolLoad(const std::string& path) {
    // A path of 511 bytes is still posted; one of 512 is logged and left out of the pool, though
    // the file stays on disk.
    if (path.size() > audio_buffer::kMaxPoolPath) {
        TraceLog::error("AudioBuffer::endRecording, filename is too long!!");
        return;
    }
    InstanceEvent event{};
    event.setText(path);
    postInstanceEvent(MediaPoolAdd, &event);
}

// --- the block --------------------------------------------------------------------------------

void AudioBuffer::process() {
    // Rows stay whole blocks long; a host's short block fills, plays and
    // ramps over the frames it runs.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min(dspInfo->bufferSize, blockSize_));
    takeCloseNotices();
    // The exchange consumes the request, so several presses before one block clear once. Both
    // arrays are cleared whole, beyond the used part too.
    if (clearRequest_.exchange(false)) {
        std::fill(left_.begin(), left_.end(), Sample(0));
        std::fill(right_.begin(), right_.end(), Sample(0));
    }
    const double amplitude = amplitude_.load(std::memory_order_relaxed);
    // A gain ramped towards NaN or an infinity would stay NaN for good:
    // such an amplitude holds the gain where it is.
    const double step = std::isfinite(amplitude) ? (amplitude - currentGain_) * (1.0 / n) : 0.0;
    const std::int32_t mode = mode_.load(std::memory_order_relaxed);
    const std::int32_t used = usedBlocks_.load(std::memory_order_relaxed);
    // With 234 used rows, positions 0 to 233 run and 234 starts over. A take ends there or at a
    // mode change, so it does not run on past the wrap.
    if (mode != lastMode_ || position_ >= used || position_ > totalBlocks_) {
        endRecording();
        position_ = 0;
    }
    // Picked up after the wrap test, so a take opened just as the position wraps begins at row 0
    // instead of being ended at once.
    if (StreamedAudioFileWrite* fresh = pending_.exchange(nullptr)) {
        writer_ = fresh;
        // True when the low 16 bits of the format are 6 or 7, as clearing the lowest bit turns
        // both into 6. Such files get the samples as plain floats, the others through
        // integerSample.
        floats_ = ((fresh->info.format & ~1) & 0xFFFF) == 6;
    }
    // Tested after the pick-up: a take started and stopped between two blocks is already in
    // writer_ and gets ended. Tested earlier, the request would be used up and the take would run
    // on.
    if (stopRequest_.exchange(false))
        endRecording();
    // Rows exist only while the buffers do and the used part is not empty.
    const bool haveRow = !left_.empty() && position_ < totalBlocks_;
    const std::size_t row = static_cast<std::size_t>(position_) * static_cast<std::size_t>(blockSize_);
    // Runs before the capture below overwrites the row, so in Capture mode the file receives what
    // the row held until now.
    if (writer_ && haveRow) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const Sample v = left_[row + i];
            row_[i] = floats_ ? static_cast<float>(v) : recording_format::integerSample(v);
        }
        recording_format::writeSamples(*writer_, row_.data(), n, 1, offline());
    }
    Sample* outL = sampleOut[LeftOut];
    Sample* outR = sampleOut[RightOut];
    const Sample* inL = sampleIn[LeftIn];
    const Sample* inR = sampleIn[RightIn];
    double gain = currentGain_;
    if (mode == Playback && haveRow) {
        for (std::uint32_t i = 0; i < n; ++i, gain += step) {
            outL[i] = static_cast<Sample>(gain * left_[row + i]);
            outR[i] = static_cast<Sample>(gain * right_[row + i]);
        }
        // Moves on by a whole row even when a short block used only its first n frames.
        ++position_;
    } else if (mode == Capture && haveRow) {
        // The input is stored without gain; the ramp affects only what is heard, so captured sound
        // can be played at another amplitude later.
        std::copy(inL, inL + n, left_.begin() + static_cast<std::ptrdiff_t>(row));
        std::copy(inR, inR + n, right_.begin() + static_cast<std::ptrdiff_t>(row));
        ++position_;
        for (std::uint32_t i = 0; i < n; ++i, gain += step) {
            outL[i] = static_cast<Sample>(gain * inL[i]);
            outR[i] = static_cast<Sample>(gain * inR[i]);
        }
    } else if (mode == Playback) {
        std::fill(outL, outL + n, Sample(0));
        std::fill(outR, outR + n, Sample(0));
        // The ramp moves on through the silence, so the gain has reached its target when rows are
        // there again.
        gain += step * n;
    } else {
        // Bypass, and Capture without a row to fill: the input passes through with the gain
        // applied.
        for (std::uint32_t i = 0; i < n; ++i, gain += step) {
            outL[i] = static_cast<Sample>(gain * inL[i]);
            outR[i] = static_cast<Sample>(gain * inR[i]);
        }
    }
    currentGain_ = gain;
    lastMode_ = mode;
}

// --- parameters ------------------------------------------------------------------------------

void AudioBuffer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    switch (id) {
    case ParamAllChanged:
        mode_.store(value<std::int32_t>(BufferModeId));
        updateUsedBlocks();
        bits_.store(recording_format::bitsOfChoice(value<std::int32_t>(BitDepthId), bits_.load()));
        amplitude_.store(value<double>(PlaybackAmplitudeId, 1.0));
        // The next block ramps up from silence to the new amplitude.
        currentGain_ = 0.0;
        if (Parameter* recording = getParameter(RecordingId))
            setParameterEditable(recording, !getParameter(FileId)->getStringValue().empty());
        break;
    case BufferModeId: mode_.store(value<std::int32_t>(BufferModeId)); break;
    case BufferSizeId: updateUsedBlocks(); break;
    case BitDepthId: bits_.store(recording_format::bitsOfChoice(value<std::int32_t>(BitDepthId), bits_.load())); break;
    case FileId:
        if (Parameter* recording = getParameter(RecordingId))
            setParameterEditable(recording, !getParameter(FileId)->getStringValue().empty());
        break;
    case RecordingId: {
        // Opening a file can wait for an earlier writer, so it is left to the command and not done
        // here.
        postModuleCommand(audio_buffer::kRecordingCommand);
        break;
    }
    case PlaybackAmplitudeId: amplitude_.store(value<double>(PlaybackAmplitudeId, 1.0)); break;
    // Only a request is left here; process() does the clearing between its own reads and writes of
    // the arrays.
    case ClearBufferId: clearRequest_.store(true); break;
    default: break;
    }
}

bool AudioBuffer::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name == audio_buffer::kRecordingCommand) {
        // The parameter is read when the command runs, so after quick toggling each queued command
        // acts on the latest value.
        if (value<bool>(RecordingId)) {
            openRecording();
        } else {
            // stopAsked_ lets openRecording tell a restart from a repeated start, while
            // stopRequest_ is what the render thread acts on.
            stopAsked_ = true;
            stopRequest_.store(true);
        }
        return true;
    }
    if (name == audio_buffer::kEndCommand) {
        finishClose();
        const bool reopen = reopen_;
        // Cleared before openRecording, which may set it again. A recording switched off in the
        // meantime drops the wish to reopen.
        reopen_ = false;
        if (reopen && value<bool>(RecordingId))
            openRecording();
        return true;
    }
    if (name == audio_buffer::kFailedCommand) {
        reportFailedCloses();
        return true;
    }
    return handled;
}

} // namespace kestro
