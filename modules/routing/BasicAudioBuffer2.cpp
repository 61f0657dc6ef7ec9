/*
 * Records up to ten channels into one block and plays them back, either looping between two points
 * at a given speed or, in the extended form, at positions read from inputs. Parameters, OSC and
 * the idle ticks prepare sizes, loop points, clears and saves; process() picks them up through
 * atomics and the lock. mutex_ keeps the render thread away from a changing block, and memoryLock_
 * does the same for a running save. Code that replaces the block takes memoryLock_ first, then
 * mutex_. Views read the samples through provider_, so they are notified before and after a
 * replacement.
 */
#include "modules/routing/BasicAudioBuffer2.h"

#include "engine/threads/LockRetrying.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/files/RemotePathCheck.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/parameters/Parameter.h"
#include "modules/routing/BufferRead.h"
#include "modules/routing/BufferSaver.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace kestro {

namespace {
namespace buffer2 {

constexpr const char* kFileMethod = "filename_set";
enum HandledMethod : std::int32_t { SetFile, Clear };
// This method is tied to a parameter by its id, while the entries of kHandled arrive in
// handleOSCMethod() with their HandledMethod id.
constexpr OSCParameterMethod kSizeMethod[] = {
    {.name = "buffersize_set", .help = "Set the buffer size for recording (in ms) :\n[float|int]",
     .parameterId = BasicAudioBuffer2::SizeMsId,
     .accepts = OSCParameterMethod::AcceptInt | OSCParameterMethod::AcceptFloat},
};
constexpr OSCHandledMethod kHandled[] = {
    {.name = kFileMethod, .help = "Set the filename for recording:\n[string]", .id = SetFile},
    {.name = "buffer_clear", .help = "Clear the buffer", .id = Clear},
};

// Both points share one 64-bit value, so a single atomic load gives the render thread a matching
// pair and never a new start with an old end. Start 2 and end 5 pack to 0x0000000200000005.
std::uint64_t packLoop(std::uint32_t start, std::uint32_t end) { return (std::uint64_t{start} << 32) | end; }

struct LoopPoints {
    std::uint32_t start;
    std::uint32_t end;
};

LoopPoints unpackLoop(std::uint64_t loop) {
    return {static_cast<std::uint32_t>(loop >> 32), static_cast<std::uint32_t>(loop & 0xFFFFFFFFu)};
}

} // namespace buffer2
} // namespace

// The audio channels come first and the controls follow, so every control index is an offset from
// channels_. With two channels the play gate is input 2, the position or speed 3 and the record
// gate 4; the extended form then has the record position at 5 and clear at 6. The plain form has
// no record position: there recordPositionIn_ equals clearIn_, and processPlain() does not use it.
BasicAudioBuffer2::BasicAudioBuffer2(std::uint32_t channels, bool extended)
    : KitModule({.typeId = numberedTypeId(extended ? "BasicAudioBuffer2Ex" : "BasicAudioBuffer2",
                                          std::clamp(channels, 1u, 10u))
                               .c_str(),
                 .typeName = extended ? "Basic Audio Buffer 2 Ex" : "Basic Audio Buffer 2",
                 .ports = {.sampleIn = std::clamp(channels, 1u, 10u) + (extended ? 5u : 4u),
                           .sampleOut = std::clamp(channels, 1u, 10u) + (extended ? 3u : 1u)},
                 .capabilitiesOff = CapRandomize, .oscMethods = buffer2::kSizeMethod,
                 .handledOSCMethods = buffer2::kHandled}),
      channels_(std::clamp(channels, 1u, 10u)), extended_(extended), playGateIn_(channels_),
      positionIn_(channels_ + 1), recordGateIn_(channels_ + 2), recordPositionIn_(channels_ + 3),
      clearIn_(extended ? channels_ + 4 : channels_ + 3) {
    declare(SizeMsId, NumberDecl{.name = "Size in ms", .value = 5000.0, .min = kMinSizeMs, .max = kMaxSizeMs,
                                 .precision = 6, .gui = GuiTextBox});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = kInterpolationNames, .value = 4.0});
    // These limits are only what the integer type allows; applySize() narrows the user maximum of
    // both points to the real sample count.
    declare(InPointId, IntDecl{.name = "In Point", .value = 0, .min = 0, .max = 2147483646});
    declare(OutPointId, IntDecl{.name = "Out Point", .value = 1, .min = 1, .max = 2147483647});
    if (Parameter* file = declare(FileId, TextDecl{.name = "File", .gui = GuiFileSelector, .exported = false})) {
        file->setFlagB(true);
        file->setProperty("fileOperation", "save");
        file->setProperty("fileType", "audio");
        file->setProperty("isDisabled", "1");
    }
    // Starts out not editable; parameterChanged() enables it once the file name is not empty.
    if (Parameter* save = declare(SaveId, FlagDecl{.name = "Save", .gui = GuiButton})) {
        save->setStrict(true);
        save->setSaveable(false);
        save->setEditable(false);
    }
    declare(MonoFilesId, FlagDecl{.name = "Save to mono files"});
    declare(ImmediateClearId, FlagDecl{.name = "Immediate buffer clearing"});
    declare(NeverOverwriteId, FlagDecl{.name = "Never overwrite files"});
}

// Both idle registrations end before provider_ is destroyed, because the ticks notify through it.
// The provider goes before the block it reads from.
BasicAudioBuffer2::~BasicAudioBuffer2() {
    idle_.leave(getContext());
    guiIdle_.leave(getContext());
    provider_.reset();
}

std::uint32_t BasicAudioBuffer2::Provider::getFrameCount() const { return module_.count_; }
std::uint32_t BasicAudioBuffer2::Provider::getChannelCount() const { return module_.channels_; }
// Channels lie one after another, stride_ samples apart: with a stride of 4807, channel 1 begins
// at sample 4807. The pointer is valid only while this block lives, which is why views are told
// DataAboutToChange before a replacement.
const double* BasicAudioBuffer2::Provider::getChannelData(std::uint32_t channel) const {
    if (channel >= module_.channels_ || !module_.block_)
        return nullptr;
    return module_.block_.get() + static_cast<std::size_t>(channel) * module_.stride_;
}
// Marker 0 is the play head and 1 the record head, both as a fraction of the buffer; other numbers
// give 0.
float BasicAudioBuffer2::Provider::getMarkerPosition(std::int32_t marker) const {
    if (marker == 0)
        return module_.playMarker_;
    return marker == 1 ? static_cast<float>(module_.recordMarker_) : 0.0f;
}

// Gathers elapsed time so that views hear of changes at most once per 50 ms: ticks of 20 ms notify
// on the third. New data takes precedence over a moved play head; played_ then stays set for a
// later pass that finds no new data.
void BasicAudioBuffer2::OnIdle(double elapsedMs) {
    idleMs_ += elapsedMs;
    if (idleMs_ < 50.0)
        return;
    idleMs_ = 0.0;
    if (!provider_)
        return;
    if (dataChanged_.exchange(false)) {
        provider_->AudioDataProvider::notify(DataAboutToChange);
        provider_->AudioDataProvider::notify(DataChanged);
    } else if (played_.exchange(false)) {
        provider_->AudioContextProvider::notify(MarkersMoved);
    }
}

void BasicAudioBuffer2::updateChannelNames() {
    KitModule::updateChannelNames();
    // The order must follow the control indices set in the constructor.
    const char* const plainIns[] = {"Play Gate", "Playback speed multiplier", "Record Gate", "Clear Contents Trigger"};
    const char* const extendedIns[] = {"Play Gate", "Playback position", "Record Gate", "Record position",
                                       "Clear Contents Trigger"};
    const char* const outs[] = {"Number of samples in buffer", "Loop in point", "Loop out point"};
    const std::uint32_t controls = extended_ ? 5 : 4;
    for (std::uint32_t k = 0; k < controls && channels_ + k < inputs.size(); ++k)
        inputs[channels_ + k].name = extended_ ? extendedIns[k] : plainIns[k];
    for (std::uint32_t k = 0; channels_ + k < outputs.size() && k < 3; ++k)
        outputs[channels_ + k].name = outs[k];
}

void BasicAudioBuffer2::initDSP() {
    KitModule::initDSP();
    // Built once and kept when this runs again, so views holding the provider do not lose it.
    if (!provider_)
        provider_ = std::make_unique<Provider>(*this);
    guiIdle_.follow(getContext());
    idle_.follow(getContext());
}

// Shrinks in place or allocates a new block, then resets the loop to the full buffer. When the
// size rule returns nothing it leaves early, and the user's loop points stay as they are. Callers
// notify the views around it, since the old block may be freed here.
void BasicAudioBuffer2::applySize() {
    const auto size = sizeRule_.requested(*this, SizeMsId, appliedSizeMs_, dspInfo);
    if (!size)
        return;
    const double v = size->ms;
    const std::uint32_t n = size->frames;
    if (block_ && v <= allocatedSizeMs_) {
        // The samples after the new end become each channel's guard, which
        // repeats its beginning. Checked again under the lock, since a new
        // context may have replaced the block.
        std::lock_guard<std::mutex> keep(memoryLock_);
        // memoryLock_ is already held here. Taking the two locks in the opposite order anywhere
        // else could deadlock with this code.
        lockRetrying(mutex_);
        if (block_ && n <= allocatedCount_) {
            count_ = n;
            appliedSizeMs_ = v;
            for (std::uint32_t c = 0; c < channels_; ++c) {
                double* channel = block_.get() + static_cast<std::size_t>(c) * stride_;
                for (std::uint32_t r = 0; r < kGuard; ++r)
                    channel[n + r] = channel[r];
            }
        }
        mutex_.unlock();
    } else {
        // The guard is part of the stride, so each channel has its own seven samples after its end
        // and interpolation does not run into the next channel.
        const std::size_t stride = static_cast<std::size_t>(n) + kGuard;
        // Allocation and zeroing happen before either lock is taken, so neither the render thread
        // nor a save waits for them.
        std::unique_ptr<double[]> fresh(new (std::nothrow) double[stride * channels_]());
        std::lock_guard<std::mutex> keep(memoryLock_);
        lockRetrying(mutex_);
        block_ = std::move(fresh);
        // A failed allocation sets stride, counts and sizes to 0 together, and process() then
        // outputs silence because block_ is null.
        stride_ = block_ ? static_cast<std::uint32_t>(stride) : 0;
        allocatedCount_ = block_ ? n : 0;
        allocatedSizeMs_ = appliedSizeMs_ = block_ ? v : 0.0;
        count_ = allocatedCount_;
        mutex_.unlock();
        if (!block_ && !memoryLogged_) {
            memoryLogged_ = true;
            TraceLog::errorf("BasicAudioBuffer2 %s: no memory for %u samples x %u channels; the buffer stays silent",
                             getUID().c_str(), n, channels_);
        }
    }
    // The loop covers the whole buffer again.
    const std::uint32_t count = count_;
    // The in point may go up to the last sample but one and the out point up to the last: for 4800
    // samples, 4798 and 4799.
    if (Parameter* in = getParameter(InPointId)) {
        in->setUserMax(static_cast<double>(count) - 2.0);
        setParameter(in, 0);
    }
    if (Parameter* out = getParameter(OutPointId)) {
        out->setUserMax(static_cast<double>(count) - 1.0);
        setParameter(out, static_cast<std::int32_t>(count > 0 ? count - 1 : 0));
        fireParameterUpdate(out, true);
    }
    // Packs loop_ again from the new count_, so the render thread does not go on with points from
    // the old size.
    applyLoopPoints();
}

// Turns the two parameters into an ordered pair inside the buffer and publishes it in loop_. The
// points may be given in either order, and values outside are logged and then clamped. With 100
// samples, in 120 and out 50 become 50 to 99.
void BasicAudioBuffer2::applyLoopPoints() {
    const std::int64_t i = value<std::int32_t>(InPointId, 0);
    const std::int64_t o = value<std::int32_t>(OutPointId, 1);
    std::int64_t lo = std::min(i, o), hi = std::max(i, o);
    // Signed 64-bit, so an empty buffer gives -1 here instead of wrapping to a huge unsigned
    // value.
    const std::int64_t last = static_cast<std::int64_t>(count_) - 1;
    if (lo < 0 || hi > last)
        TraceLog::errorf("%s out of bound [%lld;%lld] %lld", getName().c_str(), static_cast<long long>(lo),
                         static_cast<long long>(hi), static_cast<long long>(last));
    // Held inside the buffer: reads and saves never leave a channel.
    if (last < 1) {
        loop_ = buffer2::packLoop(0, 0);
        return;
    }
    lo = std::clamp<std::int64_t>(lo, 0, last);
    hi = std::clamp<std::int64_t>(hi, 0, last);
    // Keeps the loop at least one sample long. Two equal points move the end up by one, or at the
    // last sample the start down: 99 and 99 become 98 and 99.
    if (lo == hi) {
        if (hi < last)
            ++hi;
        else
            --lo;
    }
    loop_ = buffer2::packLoop(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
}

// Drops the block and allocates again for the new DSP settings, losing the content. The views let
// go of the channel pointers first and get DataChanged only once the new block is in place. Both
// heads return to the beginning, as their old positions may lie past the new end.
void BasicAudioBuffer2::dspInfoChanged() {
    KitModule::dspInfoChanged();
    const double keep = appliedSizeMs_;
    if (provider_)
        provider_->AudioDataProvider::notify(DataAboutToChange);
    {
        std::lock_guard<std::mutex> keep(memoryLock_);
        lockRetrying(mutex_);
        block_.reset();
        stride_ = allocatedCount_ = 0;
        count_ = 0;
        mutex_.unlock();
    }
    allocatedSizeMs_ = appliedSizeMs_ = 0.0;
    sizeRule_.keepApplied(*this, SizeMsId, keep);
    applySize();
    playPosition_ = 0.0;
    recordIndex_ = 0;
    if (provider_)
        provider_->AudioDataProvider::notify(DataChanged);
}

void BasicAudioBuffer2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SizeMsId)
        resizePending_.store(true, std::memory_order_release);
    // applySize() below may free the block, so the views have to release their pointers before it
    // and may look again only after it.
    if (id == ParamAllChanged && provider_)
        provider_->AudioDataProvider::notify(DataAboutToChange);
    if (id == ParamAllChanged)
        applySize();
    if (id == ParamAllChanged && provider_)
        provider_->AudioDataProvider::notify(DataChanged);
    if (id == InterpolationId || id == ParamAllChanged)
        mode_ = std::clamp(value<std::int32_t>(InterpolationId, 4), 0, 5);
    if (id == InPointId || id == OutPointId || id == ParamAllChanged)
        applyLoopPoints();
    if (id == FileId || id == ParamAllChanged)
        if (Parameter* file = getParameter(FileId)) {
            std::string name = file->getStringValue();
            if (Parameter* save = getParameter(SaveId))
                setParameterEditable(save, !name.empty());
            // The swap leaves the old name in the local string, which is destroyed after the lock
            // is released; saveLoop() thus waits only for the swap.
            std::lock_guard<std::mutex> hold(saveFileLock_);
            saveFile_.swap(name);
        }
    if (id == ImmediateClearId || id == ParamAllChanged)
        immediateClear_ = value<bool>(ImmediateClearId, false);
    if (id == MonoFilesId || id == ParamAllChanged)
        monoFiles_ = value<bool>(MonoFilesId, false);
    if (id == NeverOverwriteId || id == ParamAllChanged)
        neverOverwrite_ = value<bool>(NeverOverwriteId, false);
    // Loading a layout never saves.
    if (id == SaveId && value<bool>(SaveId, false))
        savePending_.store(true, std::memory_order_release);
}

// --- commands and OSC ---------------------------------------------------------------------------

bool BasicAudioBuffer2::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees every command first. The set-file command, posted by handleOSCMethod(),
    // moves the name from oscFile_ into the File parameter here instead of on the OSC caller's
    // thread.
    const bool handled = KitModule::executeCommand(name, argument);
    if (name != kSetFileCommand)
        return handled;
    std::optional<std::string> file;
    {
        std::lock_guard<std::mutex> hold(oscFileLock_);
        // Takes the name and leaves oscFile_ empty. If two messages arrive before the first
        // command runs, that command applies the later name and the second finds nothing to do.
        file.swap(oscFile_);
    }
    if (file)
        if (Parameter* p = getParameter(FileId)) {
            setParameter(p, *file);
            fireParameterUpdate(p, true);
        }
    return true;
}

// --- idle ---------------------------------------------------------------------------------------------

void BasicAudioBuffer2::clearAll() {
    // The caller holds mutex_. The fill covers the whole allocation with its guards, so a later
    // growth within it does not bring back old samples.
    if (block_)
        std::fill_n(block_.get(), static_cast<std::size_t>(stride_) * channels_, 0.0);
}

// Does the waiting work in a fixed order: resize, clear, save. A save requested along with a
// resize or a clear therefore writes the buffer as they left it.
void BasicAudioBuffer2::onNonGuiIdle() {
    auto tellData = [this] {
        if (provider_) {
            provider_->AudioDataProvider::notify(DataAboutToChange);
            provider_->AudioDataProvider::notify(DataChanged);
        }
    };
    if (resizePending_.exchange(false, std::memory_order_acq_rel)) {
        // Views let go of the channels before a resize may free them.
        if (provider_)
            provider_->AudioDataProvider::notify(DataAboutToChange);
        applySize();
        if (provider_)
            provider_->AudioDataProvider::notify(DataChanged);
    }
    if (clearPending_.load(std::memory_order_acquire)) {
        lockRetrying(mutex_);
        clearAll();
        dataChanged_ = true;
        mutex_.unlock();
        tellData();
        // Lowered last, because the render thread keeps playback silent while this flag is up and
        // must not sound the old content before the fill.
        clearPending_.store(false, std::memory_order_release);
    }
    if (savePending_.exchange(false, std::memory_order_acq_rel))
        saveLoop();
}

// Writes the loop range to disk on the idle thread and asks the main thread to reload each file
// written. Without a file name or a block it does nothing. The settings are copied into the
// request first, so changing them during the save does not affect it.
void BasicAudioBuffer2::saveLoop() {
    BufferSaver::Request request;
    {
        std::lock_guard<std::mutex> hold(saveFileLock_);
        request.file = saveFile_;
    }
    if (request.file.empty())
        return;
    request.channels = channels_;
    request.start = loopStart();
    request.end = loopEnd();
    // Falls back to 44100 when no DSP info has been set.
    request.sampleRate = dspInfo ? static_cast<std::int32_t>(dspInfo->sampleRate) : 44100;
    request.monoFiles = monoFiles_;
    request.neverOverwrite = neverOverwrite_;
    request.counter = saveCounter_++;
    // Each chunk is copied from the block seen at the start: a buffer freed
    // or replaced meanwhile ends the file, never read. The copy holds only
    // the memory lock, so the render thread plays on while a save runs and
    // the file takes what is recorded meanwhile, as the waveform shows it.
    const double* origin = nullptr;
    {
        std::lock_guard<std::mutex> keep(memoryLock_);
        origin = block_.get();
    }
    if (!origin)
        return;
    // Copies count frames of k channels, starting at channel first, into interleaved order: with k
    // = 2, channel 1 of frame 3 lands in out[7]. The lock is taken anew for each chunk, so a
    // resize can get in between; the range is then checked against the current count_, and false
    // reports that the chunk is no longer available.
    const auto read = [&](std::int64_t start, std::int64_t count, std::uint32_t first, std::uint32_t k, float* out) {
        std::lock_guard<std::mutex> keep(memoryLock_);
        const bool ok = block_.get() == origin && start >= 0 && start + count <= static_cast<std::int64_t>(count_);
        if (ok)
            for (std::int64_t f = 0; f < count; ++f)
                for (std::uint32_t c = 0; c < k; ++c)
                    out[f * k + c] = static_cast<float>(
                        origin[static_cast<std::size_t>(first + c) * stride_ + static_cast<std::size_t>(start + f)]);
        return ok;
    };
    for (const std::string& path : BufferSaver::save(request, read)) {
        MainDispatchRequest load;
        load.kind = MainDispatchRequest::kReloadWrittenFile;
        // Such a path would not leave room for an end mark after the copy. Only the reload is
        // skipped; the file stays saved.
        if (path.size() >= MainDispatchRequest::kPathSize) {
            TraceLog::errorf("%s: saved %s, too long a path for the media pool", getName().c_str(), path.c_str());
            continue;
        }
        std::copy(path.begin(), path.end(), load.path);
        MainDispatchQueue::instance().post(load);
    }
}

// --- render thread -------------------------------------------------------------------------------------

void BasicAudioBuffer2::recordAt(std::uint32_t r, std::int32_t i) {
    // Expects mutex_ to be held, a block to exist and r to be below n. Writes to the first seven
    // samples are repeated after the end, which keeps the guard equal to the beginning.
    const std::uint32_t n = std::min<std::uint32_t>(count_, allocatedCount_);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        double* channel = block_.get() + static_cast<std::size_t>(c) * stride_;
        channel[r] = sampleIn[c][i];
        if (r < kGuard)
            channel[n + r] = sampleIn[c][i];
    }
}

// Advances the play position by one step and wraps it at the loop's ends, carrying the overshoot
// along. In a loop from 10 to 99, 98 plus 1.5 gives 99.5 and lands on 10.5; going backwards, 10
// minus 1 gives 9 and lands on 98.
double BasicAudioBuffer2::movePlayhead(double speed, double start, double end) {
    double p = playPosition_ + speed;
    const double length = end - start;
    if (speed >= 0.0) {
        if (p > end)
            p = p - end + start;
        if (p < start)
            p = start;
    } else {
        if (p < start)
            p = p - start + end;
        if (p > end)
            p = end;
    }
    // A speed beyond the loop's length: wrap until inside.
    if ((p < start || p > end) && length > 0.0)
        p = start + std::fmod(std::fmod(p - start, length) + length, length);
    // Catches what no wrap can bring inside, such as a loop of zero length, and restarts at the in
    // point.
    if (!(p >= start && p <= end))
        p = start;
    return p;
}

// All channels read at the same position and so stay in step; when nothing is played they get
// zeros, not the previous output.
void BasicAudioBuffer2::playChannels(std::int32_t i, bool played, std::int32_t mode, double position) {
    for (std::uint32_t c = 0; c < channels_; ++c)
        sampleOut[c][i] = played ? static_cast<Sample>(buffer_read::read(
                                       block_.get() + static_cast<std::size_t>(c) * stride_, mode, position))
                                 : Sample(0);
}

void BasicAudioBuffer2::clearOnGate(std::int32_t i) {
    if (!buffer_read::gate(sampleIn[clearIn_][i]))
        return;
    // An immediate clear counts as recording, so that process() raises dataChanged_ for the
    // waveform. A deferred one is announced by the idle tick once the samples are really gone.
    blockRecorded_ = blockRecorded_ || immediateClear_;
    if (immediateClear_) {
        // A Clear held high empties the buffer once, not at every sample.
        if (!zeroSinceClear_)
            clearAll();
        // Stays set until something is recorded or the next block begins, so a held Clear fills
        // the block once per run of process() unless recording intervenes.
        zeroSinceClear_ = true;
    } else
        clearPending_.store(true, std::memory_order_release);
}

void BasicAudioBuffer2::processPlain(std::int32_t h) {
    const std::uint32_t n = std::min<std::uint32_t>(count_, allocatedCount_);
    const buffer2::LoopPoints loop = buffer2::unpackLoop(loop_.load(std::memory_order_relaxed));
    const double start = loop.start;
    const double end = loop.end;
    const std::int32_t mode = mode_;
    // An uncabled speed input means normal speed, not 0, which would hold the play head still.
    const bool speedCabled = positionIn_ < inputs.size() && inputs[positionIn_].connectionCount > 0;
    for (std::int32_t i = 0; i < h; ++i) {
        double speed = speedCabled ? static_cast<double>(sampleIn[positionIn_][i]) : 1.0;
        // A NaN or infinite speed holds the head in place for this sample and so never gets into
        // playPosition_.
        if (!std::isfinite(speed))
            speed = 0.0;
        // The head moves whether or not the play gate is open, so closing the gate mutes playback
        // without pausing it.
        playPosition_ = movePlayhead(speed, start, end);
        bool played = false;
        if (buffer_read::gate(sampleIn[playGateIn_][i]) && !clearPending_.load(std::memory_order_relaxed)) {
            // The very first played sample begins exactly at the loop's edge, at the out point
            // when running backwards, and undoes the step just taken above.
            if (firstPlay_) {
                playPosition_ = speed >= 0.0 ? start : end;
                firstPlay_ = false;
            }
            // Tested against n as well as the loop, because applySize() releases the lock before
            // it publishes new loop points; after a shrink the old points can still lie past the
            // end.
            played = playPosition_ >= 0.0 && playPosition_ < static_cast<double>(n);
            blockPlayed_ = blockPlayed_ || played;
        }
        playChannels(i, played, mode, playPosition_);
        if (buffer_read::gate(sampleIn[recordGateIn_][i]) && n > 0) {
            // Recording ignores the loop and runs round the whole buffer: with n = 4800, the index
            // reaches 4800 after the last sample and the next write goes to 0. The same test
            // catches an index left past the end by a shrink.
            const std::uint32_t w = recordIndex_ >= n ? 0 : recordIndex_;
            recordAt(w, i);
            recordIndex_ = w + 1;
            blockRecorded_ = true;
            zeroSinceClear_ = false;
        }
        sampleOut[channels_][i] = static_cast<Sample>(n);
        clearOnGate(i);
    }
}

// Both heads follow their position inputs. The loop points do not limit playback here and are only
// put out, for the layout to build its own positions from.
void BasicAudioBuffer2::processExtended(std::int32_t h) {
    const std::uint32_t n = std::min<std::uint32_t>(count_, allocatedCount_);
    const buffer2::LoopPoints loop = buffer2::unpackLoop(loop_.load(std::memory_order_relaxed));
    const auto start = static_cast<Sample>(loop.start);
    const auto end = static_cast<Sample>(loop.end);
    const std::int32_t mode = mode_;
    const double limit = static_cast<double>(n);
    for (std::int32_t i = 0; i < h; ++i) {
        const double play = sampleIn[positionIn_][i];
        const double record = sampleIn[recordPositionIn_][i];
        const bool played = play >= 0.0 && play < limit && buffer_read::gate(sampleIn[playGateIn_][i]) &&
                            !clearPending_.load(std::memory_order_relaxed);
        // Remembers the last valid position even while the gate is closed; in this form it only
        // serves the play marker.
        if (play >= 0.0 && play < limit)
            playPosition_ = play;
        blockPlayed_ = blockPlayed_ || played;
        playChannels(i, played, mode, play);
        // Tested as a real: truncated toward zero, -0.5 writes sample 0; NaN nothing.
        if (record > -1.0 && record < limit && buffer_read::gate(sampleIn[recordGateIn_][i])) {
            recordIndex_ = static_cast<std::uint32_t>(record);
            recordAt(recordIndex_, i);
            blockRecorded_ = true;
            zeroSinceClear_ = false;
        }
        sampleOut[channels_][i] = static_cast<Sample>(n);
        sampleOut[channels_ + 1][i] = start;
        sampleOut[channels_ + 2][i] = end;
        clearOnGate(i);
    }
}

// Runs one block under mutex_, or outputs silence when the lock is busy or no block exists. The
// count and loop outputs are filled in either case, so a layout computing positions from them does
// not see them drop out.
void BasicAudioBuffer2::process() {
    const std::int32_t h = dspInfo->bufferSize;
    const bool locked = mutex_.tryLock();
    if (!locked || !block_) {
        for (std::uint32_t c = 0; c < channels_; ++c)
            std::fill_n(sampleOut[c], h, Sample(0));
        const buffer2::LoopPoints loop = buffer2::unpackLoop(loop_.load(std::memory_order_relaxed));
        std::fill_n(sampleOut[channels_], h, static_cast<Sample>(static_cast<std::uint32_t>(count_)));
        if (extended_) {
            std::fill_n(sampleOut[channels_ + 1], h, static_cast<Sample>(loop.start));
            std::fill_n(sampleOut[channels_ + 2], h, static_cast<Sample>(loop.end));
        }
        if (locked)
            mutex_.unlock();
        return;
    }
    // These flags gather what happened in this block only, and the markers and notifications below
    // depend on them.
    blockPlayed_ = blockRecorded_ = zeroSinceClear_ = false;
    if (extended_)
        processExtended(h);
    else
        processPlain(h);
    // The markers sit at 0 while their head is idle.
    const float frames = static_cast<float>(std::max<std::uint32_t>(1, count_));
    playMarker_ = blockPlayed_ ? static_cast<float>(playPosition_) / frames : 0.0f;
    recordMarker_ = blockRecorded_ ? static_cast<float>(recordIndex_) / frames : 0.0f;
    if (blockPlayed_)
        played_.store(true, std::memory_order_relaxed);
    if (blockRecorded_)
        dataChanged_.store(true, std::memory_order_relaxed);
    mutex_.unlock();
}

// Takes the file name or clear command sent over OSC. A file name without a string argument or
// with a refused path is dropped without effect. An accepted one is only stored here, and the
// posted command sets the parameter.
void BasicAudioBuffer2::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (id == buffer2::SetFile) {
        if (arguments.empty() || arguments[0].type != OSCArgument::String)
            return;
        // Any sender may call this: files go only inside the product's folders.
        if (!acceptRemoteWritePath(buffer2::kFileMethod, arguments[0].stringValue))
            return;
        {
            std::lock_guard<std::mutex> hold(oscFileLock_);
            oscFile_ = arguments[0].stringValue;
        }
        // Posted after the name is stored, so executeCommand() finds it there.
        postModuleCommand(kSetFileCommand);
    } else if (immediateClear_) {
        // Clears on the calling thread; a block that process() starts meanwhile fails to get the
        // lock and is silent.
        lockRetrying(mutex_);
        clearAll();
        dataChanged_ = true;  // the waveform shows the empty buffer
        mutex_.unlock();
    } else {
        clearPending_.store(true, std::memory_order_release);
    }
}

} // namespace kestro
