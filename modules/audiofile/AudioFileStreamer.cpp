/*
 * Plays one audio file from disk into the module's outputs, resampled to the engine's rate and
 * scaled by the speed. Files are opened and closed under fileMutex_, which process() only
 * try-locks, putting out silence when it is taken. Other threads leave seeks, Home and starts in
 * atomics that process() picks up while playing. A block then goes one of three ways, inside the
 * file, across the loop point or up to the end, and draws on a single stream buffer whose pre-roll
 * supplies the frames before it. Reaching the end sets stopNotice_, which a later block turns into
 * a Play parameter switched off.
 */
#include "modules/audiofile/AudioFileStreamer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/FileUtils.h"
#include "engine/files/RemotePathCheck.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/AudioFileInfo.h"
#include "engine/media/IORequest.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/Streamer.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/audiofile/AudioFileReaders.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestro {

namespace {
namespace streamer_module {

constexpr const char* kSetFileCommand = "AFS_setAudioFile";
constexpr const char* kSetMethod = "audiofile_set";
enum HandledMethod : std::int32_t { SetFile, Seek };
constexpr OSCHandledMethod kHandled[] = {
    {.name = kSetMethod, .help = "Set the audio file to play (use no parameter to clear the file):\n[string]",
     .id = SetFile},
    {.name = "audiofile_seek", .help = "Seek to a specific frame in the audio file:\n[int]", .id = Seek},
};

// The output count is bounded before the base class gets it: 0 becomes 1 and 100 becomes 64.
ModuleShape shapeFor(unsigned outputs) {
    return {.typeId = "", .typeName = "Audio File Player",
            .ports = {.sampleOut = std::clamp(outputs, 1u, AudioFileStreamer::kMaxOutputs)},
            .capabilitiesOff = CapRandomize, .handledOSCMethods = kHandled};
}

// "Speed" below 0.1 plays at 0.1; so does NaN, which would otherwise
// make the position NaN for good.
double playbackSpeed(double speed) { return speed >= 0.1 ? speed : 0.1; }

// std::fmod keeps the sign of its first argument, so a negative result is lifted by one file
// length: with 10 frames, 23 becomes 3 and -3 becomes 7. frames must be above zero, as the
// remainder by zero is NaN.
double wrapInto(double position, double frames) {
    if (position >= 0.0 && position < frames)
        return position;
    const double wrapped = std::fmod(position, frames);
    return wrapped < 0.0 ? wrapped + frames : wrapped;
}

} // namespace streamer_module
} // namespace

AudioFileStreamer::AudioFileStreamer(unsigned outputs) : KitModule(streamer_module::shapeFor(outputs)) {
    setTypeId(numberedTypeId("AudioFileInput", sampleOutCount));
    if (Parameter* file = declare(AudioFileId, TextDecl{.name = "Audio File", .gui = GuiFileSelector, .exported = false})) {
        file->setFlagB(true);
        file->setProperty("isFilename", "1");
        file->setProperty("fileOperation", "load");
        file->setProperty("fileType", "audio");
    }
    if (Parameter* play = declare(PlayId, FlagDecl{.name = "Play", .gui = GuiToggleButton}))
        play->setStrict(true);
    // Home is a momentary trigger, so its state is not saved.
    if (Parameter* home = declare(HomeId, FlagDecl{.name = "Home", .gui = GuiButton})) {
        home->setSaveable(false);
        home->setStrict(true);
    }
    if (Parameter* loop = declare(LoopModeId, FlagDecl{.name = "Loop Mode"}))
        loop->setStrict(true);
    declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = 0.0, .max = 2.0, .step = 0.01, .unit = "x",
                                .precision = 3, .gui = GuiSlider});
    // Filled in from the open file by setFrameCount, so there is nothing to save.
    if (Parameter* frames = declare(FrameCountId, NumberDecl{.name = "Number of frames in file", .value = 0.0,
                                                             .min = 0.0, .max = std::numeric_limits<double>::max(),
                                                             .precision = 0, .gui = GuiLabel, .exported = false,
                                                             .flagB = true}))
        frames->setSaveable(false);
}

AudioFileStreamer::~AudioFileStreamer() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    closeFile();
}

// --- the file ---------------------------------------------------------------------------

// Under the file mutex. The reader is closed and deleted on the disk thread.
void AudioFileStreamer::closeFile() {
    // Cleared first, so that seeks, Home and Play from other threads are turned down while the
    // reader goes away.
    hasFile_.store(false);
    if (!reader_)
        return;
    Streamer* streamer = Streamer::get();
    // The held buffer goes back before the reader is given up, because returnBuffer still needs
    // the reader. After the close request the reader no longer belongs to this module; without a
    // Streamer nothing could take the request, so it is deleted on the spot.
    if (current_ && streamer)
        streamer->returnBuffer(reader_, current_->blockIndex, true);
    current_ = nullptr;
    if (streamer)
        IORequest::createCloseRequest(*streamer, reader_, false);
    else
        delete reader_;
    reader_ = nullptr;
    fileChannels_.store(0);
    renderedChannels_.store(0);
}

void AudioFileStreamer::setFrameCount(double frames) {
    if (Parameter* count = getParameter(FrameCountId)) {
        setParameter(count, frames);
        fireParameterUpdate(count, false);
    }
}

bool AudioFileStreamer::openFile(const std::string& path) {
    // Rendering is switched off before the wait for the mutex, and nothing in openFile switches it
    // on again.
    playing_.store(false);
    std::unique_lock<std::mutex> lock(fileMutex_);
    closeFile();
    std::string failure;
    if (!path.empty()) {
        const DSPInfo* info = getDSPInfo();
        // With 512-frame blocks the pre-roll is 512 * 16 + 4 = 8196 frames: 8192 for the longest
        // span, two for the taps after it, one for the tap before it and one to spare.
        const std::int32_t block = info ? info->blockSize : 512;
        // Room for the first interpolation taps of a block read at ratio 16.
        preRoll_ = static_cast<std::uint32_t>(block) * 16u + 4u;
        // A constructor that throws leaves reader_ null, as closeFile set it, so the test below
        // covers a failed open and an empty path alike.
        try {
            reader_ = new StreamedAudioFileRead(path, preRoll_);
        } catch (const AudioFileException& e) {
            failure = e.what();
        } catch (const std::exception& e) {
            failure = std::string("Can not open file header: ") + path + " (" + e.what() + ")";
        }
    }
    if (!reader_) {
        playing_.store(false);
        // A file that cannot be opened (a drive not mounted, a layout from
        // another machine) keeps its path, so saving the layout keeps it too
        // and a later open plays it once the file is back.
        if (path.empty())
            if (Parameter* file = getParameter(AudioFileId))
                setParameter(file, std::string());
        lock.unlock();
        setFrameCount(0.0);
        fileState_.store(0);
        if (!failure.empty()) {
            postModuleError(failure);
        }
        return false;
    }
    const auto channels = static_cast<std::uint32_t>(reader_->info.channels);
    fileChannels_.store(channels);
    renderedChannels_.store(std::min({channels, sampleOutCount, kMaxOutputs}));
    // Requests meant for the previous file are dropped before hasFile_ admits new ones; in the
    // opposite order a seek for the new file could be lost.
    position_.store(0.0);
    seekRequest_.store(kNoSeek);
    homeRequest_.store(false);
    startRequest_.store(false);
    hasFile_.store(true);
    // Read while the mutex is still held: after the unlock another open could already have closed
    // the reader.
    const auto frames = static_cast<double>(reader_->info.frames);
    lock.unlock();
    setFrameCount(frames);
    fileState_.store(1);
    return true;
}

// One slot holds the latest target, so a newer seek replaces one not yet applied. process() takes
// it up only while playing; a seek made when stopped waits for the next start.
void AudioFileStreamer::seek(std::int64_t frame) {
    if (hasFile_.load())
        seekRequest_.store(frame);
}

std::uint64_t AudioFileStreamer::getPosition() const {
    return static_cast<std::uint64_t>(position_.load(std::memory_order_relaxed));
}

// --- DSP ----------------------------------------------------------------------------------

void AudioFileStreamer::initDSP() { Vorbel::initDSP(); }

void AudioFileStreamer::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    // The pre-roll follows the block size. A kept path whose file could not
    // be opened is tried again once the file is there; while it is away the
    // error of the failed open is not posted again.
    std::string path;
    if (Parameter* file = getParameter(AudioFileId))
        path = file->getStringValue();
    if (path.empty())
        return;
    std::string systemPath;
    // The existence test uses the path in the system's encoding, while openFile gets the
    // parameter's own text.
    toSystemEncoding(path, systemPath);
    if (hasFile_.load() || fileExists(systemPath))
        openFile(path);
}

// Render thread, under the file mutex.
void AudioFileStreamer::applyRequests(double frames) {
    // The order matters: Home is applied after the seek and wins when both are pending. Targets
    // are bounded to the file: with 300 frames, 500 becomes 299 and -5 becomes 0.
    const std::int64_t target = seekRequest_.exchange(kNoSeek);
    if (target != kNoSeek)
        position_.store(static_cast<double>(std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(frames) - 1)));
    if (homeRequest_.exchange(false))
        position_.store(0.0);
    // A start cancels a stop notice that has not been announced yet, which could otherwise switch
    // Play off again. A position at or past the end goes back to the beginning.
    if (startRequest_.exchange(false)) {
        stopNotice_.store(false);
        if (position_.load() >= frames)
            position_.store(0.0);
    }
}

StreamBuffer* AudioFileStreamer::fetchBlock(std::uint32_t k, bool synchronous) {
    // Successive audio blocks can fall in the same stream block, so the held buffer is reused
    // until k changes.
    if (current_ && current_->blockIndex == k)
        return current_;
    // readBuffer is asked by frame, not by block index: with 1000-frame blocks, block 3 is
    // requested as frame 3000.
    StreamBuffer* buffer = reader_->readBuffer(static_cast<std::uint64_t>(k) * reader_->blockFrames(), synchronous, false);
    if (current_)
        if (Streamer* streamer = Streamer::get())
            streamer->returnBuffer(reader_, current_->blockIndex, synchronous);
    // A null result is stored too, so the returned buffer is no longer referenced and the next
    // call asks again.
    current_ = buffer;
    if (!buffer)
        StreamedAudioFileRead::underflows.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

// t counts from the start of the pre-roll, so t = preRollFrames is the block's own first frame.
// Channels lie one after another, each pre-roll plus block long: with 1000 such frames of 16-bit
// samples, the channel with index 2 begins at byte 4000.
void AudioFileStreamer::renderFrom(const StreamBuffer& buffer, std::uint32_t from, std::uint32_t count, double t,
                                   float ratio) {
    const std::uint32_t rendered = renderedChannels_.load(std::memory_order_relaxed);
    const std::size_t region = static_cast<std::size_t>(buffer.preRollFrames + buffer.blockFrames);
    // At a ratio of exactly 1 the samples are copied, and a fraction left in t by an earlier speed
    // is cut off.
    const bool plain = ratio == 1.0f;
    const bool narrow = buffer.bytesPerSample == 2;
    for (std::uint32_t c = 0; c < rendered; ++c) {
        const void* source = buffer.data.get() + c * region * buffer.bytesPerSample;
        Sample* out = sampleOut[c] + from;
        if (plain) {
            const auto start = static_cast<std::uint64_t>(t);
            narrow ? audiofile::readPlain16(source, out, count, start)
                   : audiofile::readPlainFloat(source, out, count, start);
        } else {
            narrow ? audiofile::readHermite16(source, out, count, t, ratio)
                   : audiofile::readHermiteFloat(source, out, count, t, ratio);
        }
    }
}

// A looped file too short for the pre-roll path, held whole in its only
// block: every tap is taken modulo the file.
void AudioFileStreamer::renderWrapped(const StreamBuffer& buffer, std::uint32_t count, float ratio, double frames) {
    const std::uint32_t rendered = renderedChannels_.load(std::memory_order_relaxed);
    const std::size_t region = static_cast<std::size_t>(buffer.preRollFrames + buffer.blockFrames);
    const auto n = static_cast<std::int64_t>(frames);
    const double start = position_.load(std::memory_order_relaxed);
    for (std::uint32_t c = 0; c < rendered; ++c) {
        // Counted in samples, not bytes: the file's frame 0 sits right behind this channel's
        // pre-roll.
        const std::size_t base = c * region + buffer.preRollFrames;
        const auto tap = [&](std::int64_t i) {
            // In C++ the remainder of a negative number is not positive, hence the second step:
            // with n = 5, tap -1 reads frame 4 and tap 6 reads frame 1.
            const std::size_t at = base + static_cast<std::size_t>(((i % n) + n) % n);
            return buffer.bytesPerSample == 2
                       ? static_cast<float>(reinterpret_cast<const std::int16_t*>(buffer.data.get())[at]) / 32768.0f
                       : reinterpret_cast<const float*>(buffer.data.get())[at];
        };
        // Every channel begins at the same position; process() moves position_ on once they are
        // all rendered.
        double x = start;
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto i = static_cast<std::int64_t>(std::floor(x));
            const auto f = static_cast<float>(x - static_cast<double>(i));
            const float a = tap(i - 1), b = tap(i), cc = tap(i + 1), d = tap(i + 2);
            const float c1 = 0.5f * (cc - a);
            const float c2 = a - 2.5f * b + 2.0f * cc - 0.5f * d;
            const float c3 = 0.5f * (d - a) + 1.5f * (b - cc);
            sampleOut[c][k] = static_cast<Sample>(((c3 * f + c2) * f + c1) * f + b);
            // Wrapped after each sample, because one block can run through a short file several
            // times.
            x = streamer_module::wrapInto(x + static_cast<double>(ratio), frames);
        }
    }
}

// Clears the channels from first up to, but not including, last, starting at sample from. A from
// equal to the block size clears nothing, as when the end of a file happens to fill its block.
void AudioFileStreamer::zeroOutputs(std::uint32_t first, std::uint32_t last, std::uint32_t from) {
    const auto block = static_cast<std::uint32_t>(getDSPInfo()->bufferSize);
    for (std::uint32_t c = first; c < last && c < sampleOutCount; ++c)
        if (from < block)
            std::fill(sampleOut[c] + from, sampleOut[c] + block, Sample(0));
}

// The exchange hands the notice to a single caller, so Play is switched off once for each stop.
// process() calls this only on its silent path, hence in a block after the one that reached the
// end.
void AudioFileStreamer::announceStop() {
    if (!stopNotice_.exchange(false))
        return;
    stoppedForPanel_.store(true);
    if (Parameter* play = getParameter(PlayId)) {
        setParameter(play, false);
        fireParameterUpdate(play, true);
    }
}

void AudioFileStreamer::process() {
    const DSPInfo* info = getDSPInfo();
    const auto block = static_cast<std::uint32_t>(info->bufferSize);
    const bool synchronous = info->offline.load(std::memory_order_relaxed) != 0;
    std::unique_lock<std::mutex> lock(fileMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !reader_ || !playing_.load(std::memory_order_relaxed)) {
        if (lock.owns_lock())
            lock.unlock();
        announceStop();
        zeroOutputs(0, sampleOutCount, 0);
        return;
    }
    const double frames = static_cast<double>(reader_->info.frames);
    applyRequests(frames);
    const std::uint32_t rendered = renderedChannels_.load(std::memory_order_relaxed);
    // Outputs beyond the file's channels are cleared up front, so the paths below deal with the
    // rendered ones only.
    zeroOutputs(rendered, sampleOutCount, 0);
    const double speed = speed_.load(std::memory_order_relaxed);
    // File frames per output sample: a 44100 Hz file in a 48000 Hz engine at speed 1 gives
    // 0.91875. Narrowing to float also removes the rounding error of the double product, so equal
    // rates at speed 1 give exactly 1 and take the copying path.
    const auto ratio = static_cast<float>(1.0 / info->sampleRate * speed * reader_->info.sampleRate);
    // The pre-roll is sized for ratios up to kMaxRatio; a larger one could reach back before the
    // start of the buffer. The position stays where it is.
    if (ratio > kMaxRatio) {
        zeroOutputs(0, rendered, 0);
        return;
    }
    const bool loop = loop_.load(std::memory_order_relaxed);
    const std::uint32_t blockFrames = reader_->blockFrames();
    double position = position_.load(std::memory_order_relaxed);
    if (loop)
        position = streamer_module::wrapInto(position, frames);
    const double span = static_cast<double>(ratio) * block;
    // The two extra frames are the taps after the last sample's position, so an end below frames
    // means that no tap leaves the file.
    const double end = position + 2.0 + span;
    if (end < frames) {
        // The stream block holding the end is chosen, and earlier frames come from its pre-roll,
        // so one buffer is enough. With 1000-frame blocks, position 990 and 64 samples at ratio 1,
        // end is 1056, k is 1 and reading starts 10 frames before block 1.
        const auto k = static_cast<std::uint32_t>(static_cast<std::uint64_t>(end) / blockFrames);
        const StreamBuffer* buffer = fetchBlock(k, synchronous);
        // The position is not advanced on an underflow, so playback resumes at the same frame
        // instead of skipping ahead.
        if (!buffer) {
            zeroOutputs(0, rendered, 0);
            return;
        }
        renderFrom(*buffer, 0, block, position - static_cast<double>(k) * blockFrames + preRoll_, ratio);
        position_.store(position + span, std::memory_order_relaxed);
        return;
    }
    if (loop) {
        // Block 0's pre-roll holds the file's last frames, behind zeros when
        // the file is shorter than it. It serves when the block's span fits
        // in block 0 and the taps before the wrap stay on file frames: always
        // once the file has a second block, since block 0 outlasts any span.
        const double valid = std::min<double>(frames, blockFrames);
        // A one-block file of 100 frames, played in 512-sample blocks at ratio 1, fails both tests
        // (100 < 8196 and 515 > 100) and is left to renderWrapped.
        const bool fromPreRoll = (frames >= preRoll_ || reader_->blockCount() > 1) && span + 3.0 <= valid;
        // Wrapping tap by tap needs the whole file in block 0, so a file with more blocks gets
        // silence here while its position still moves on.
        if (!fromPreRoll && reader_->blockCount() > 1) {
            zeroOutputs(0, rendered, 0);
            position_.store(streamer_module::wrapInto(position + span, frames), std::memory_order_relaxed);
            return;
        }
        const StreamBuffer* buffer = fetchBlock(0, synchronous);
        if (!buffer) {
            zeroOutputs(0, rendered, 0);
            return;
        }
        if (fromPreRoll) {
            // position - frames is negative and reaches back into the pre-roll: at 9990 of 10000
            // frames, reading starts 10 frames before frame 0 and runs on into the start of the
            // file. After 64 samples at ratio 1 the new position is 54.
            renderFrom(*buffer, 0, block, position - frames + preRoll_, ratio);
        } else {
            // renderWrapped starts from position_, which may still hold the value from before the
            // wrap above.
            position_.store(position, std::memory_order_relaxed);
            renderWrapped(*buffer, block, ratio, frames);
        }
        position_.store(streamer_module::wrapInto(position + span, frames), std::memory_order_relaxed);
        return;
    }
    const auto last = static_cast<std::uint32_t>(std::max(reader_->blockCount() - 1, 0));
    const double remaining = std::max(frames - (position + 2.0), 0.0);
    // m counts the samples whose taps still lie in the file, cut down to a multiple of four. With
    // 1000 frames, position 900, ratio 1 and 128-sample blocks, 98 frames remain, m is 96 and the
    // last 32 samples are silent.
    const auto m = static_cast<std::uint32_t>(std::min<double>(std::trunc(remaining / ratio), block)) & ~3u;
    // The stop is recorded before the fetch, so that the exit for m == 0 is covered as well. The
    // position goes back to 0 for the next start.
    position_.store(0.0, std::memory_order_relaxed);
    playing_.store(false, std::memory_order_relaxed);
    stopNotice_.store(true);
    if (m == 0) {
        zeroOutputs(0, rendered, 0);
        return;
    }
    const StreamBuffer* buffer = fetchBlock(last, synchronous);
    if (!buffer) {
        // Not there yet: try the same frames again next block.
        position_.store(position, std::memory_order_relaxed);
        // The stores above are taken back, otherwise a late buffer would end playback early and
        // switch Play off.
        playing_.store(true, std::memory_order_relaxed);
        stopNotice_.store(false);
        zeroOutputs(0, rendered, 0);
        return;
    }
    renderFrom(*buffer, 0, m, preRoll_ + position - static_cast<double>(last) * blockFrames, ratio);
    zeroOutputs(0, rendered, m);
}

// --- parameters, commands, OSC -------------------------------------------------------------

void AudioFileStreamer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // When all parameters change at once, the file is opened within this call instead of through a
    // posted command.
    if (id == ParamAllChanged) {
        playing_.store(value<bool>(PlayId));
        std::string path;
        if (Parameter* file = getParameter(AudioFileId))
            path = file->getStringValue();
        if (!path.empty())
            openFile(path);
        else
            playing_.store(false);
        loop_.store(value<bool>(LoopModeId));
        speed_.store(streamer_module::playbackSpeed(value<double>(SpeedId, 1.0)));
        return;
    }
    switch (id) {
    case AudioFileId: {
        // Opening can wait for the disk, and this may be the render thread, so only the command is
        // posted; executeCommand does the opening.
        postModuleCommand(streamer_module::kSetFileCommand);
        break;
    }
    case PlayId: {
        const bool on = value<bool>(PlayId);
        if (!on) {
            playing_.store(false);
        } else if (hasFile_.load()) {
            startRequest_.store(true);
            playing_.store(true);
        } else {
            // Play cannot start without a file: the parameter is set back to off, and a pending
            // stop notice is dropped because nothing is left to announce.
            playing_.store(false);
            stopNotice_.store(false);
            if (Parameter* play = getParameter(PlayId)) {
                setParameter(play, false);
                fireParameterUpdate(play, false);
            }
        }
        break;
    }
    case HomeId:
        // Only switching Home on counts; its return to off is ignored.
        if (value<bool>(HomeId) && hasFile_.load())
            homeRequest_.store(true);
        break;
    case LoopModeId: loop_.store(value<bool>(LoopModeId)); break;
    case SpeedId: speed_.store(streamer_module::playbackSpeed(value<double>(SpeedId, 1.0))); break;
    default: break;
    }
}

// The path comes from the parameter, not from the argument, so of several queued commands each
// opens the path that is current when it runs. The result is true even when the open fails, since
// the command itself was handled.
bool AudioFileStreamer::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name != streamer_module::kSetFileCommand)
        return handled;
    std::string path;
    if (Parameter* file = getParameter(AudioFileId))
        path = file->getStringValue();
    openFile(path);
    return true;
}

void AudioFileStreamer::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (id == streamer_module::Seek) {
        if (arguments.empty())
            return;
        // A float is cut to a whole frame, 12.9 to 12. Infinity and NaN are turned away first,
        // because converting them to an integer is undefined.
        if (arguments[0].type == OSCArgument::Int32)
            seek(arguments[0].intValue);
        else if (arguments[0].type == OSCArgument::Float && std::isfinite(arguments[0].floatValue))
            seek(static_cast<std::int64_t>(std::trunc(static_cast<double>(arguments[0].floatValue))));
        return;
    }
    Parameter* file = getParameter(AudioFileId);
    if (!file)
        return;
    if (arguments.empty()) {
        setParameter(file, std::string());
    } else if (arguments[0].type == OSCArgument::String) {
        // A path from the network: only inside the product's folders.
        if (!acceptRemotePath(streamer_module::kSetMethod, arguments[0].stringValue))
            return;
        setParameter(file, arguments[0].stringValue);
    }
    fireParameterUpdate(file, true);
}

} // namespace kestro
