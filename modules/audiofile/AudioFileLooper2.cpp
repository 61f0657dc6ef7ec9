/*
 * Plays the stretch of a pool file between two loop points, on its own tempo or along with a host,
 * through two ramped gains. Parameter changes go into settings_ and into the selected file's entry
 * in records_, so a file gets its settings back when it is chosen again. process() rebuilds the
 * streamer's regions when the settings, the file or the host's meter change, then renders from a
 * position counted in quarter notes. A new file waits in pending_ until a block or the non-GUI
 * idle tick installs it. claim_ keeps the block, that tick and the remaking of the streamer out of
 * each other's way.
 */
#include "modules/audiofile/AudioFileLooper2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/device/DeviceManager.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncInfo.h"
#include "modules/audiofile/LooperTimeline.h"
#include "modules/audiofile/PoolInterpolation.h"
#include "modules/maths/IntegerConversion.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

namespace kestro {

namespace {
namespace looper2 {

// The parameter holds the index, so entry i is 2 to the power i: index 3 is "8". Code that reads
// or sets it goes through pow and log2, and a reordered list would break both.
constexpr const char* kDenominators[] = {"1", "2", "4", "8", "16", "32"};
// Entry i is the numerator i + 1, which is why the handlers add 1 and loading a record takes 1
// away.
constexpr const char* kNumerators[] = {
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32",
    "33", "34", "35", "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48",
    "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63", "64"};
constexpr const char* kMeter[] = {"None", "Trunc-n-Mute"};
// Index 0 must stay the entry without stretching: any other value makes pitch and grain size
// editable.
constexpr const char* kStretch[] = {"None", "CHEAP-OLA"};
constexpr const char* kUpdate[] = {"While Draging", "On Release"};
constexpr int kAudioKind = 0;

ModuleShape shape() {
    return {.typeId = "com.kestro.AudioFileLooper2", .typeName = "Looper", .ports = {.sampleOut = 2},
            .capabilitiesOn = CapSyncFollower, .capabilitiesOff = CapPresets};
}

// An infinite loop length takes forever over its frames and holds the
// first: it loops as the longest the parameter offers. So do beats whose
// length in quarter notes (beats x 4 / denominator, reckoned from beats
// x 4) overflows; longer finite loops, as long files make, play as set.
double loopBeats(double v) { return v * 4.0 == HUGE_VAL ? 256.0 : v; }

// The least "Number of beats" at a rate: a loop of 1000 / BPM samples when
// a beat is a quarter note.
double leastBeats(double rate) { return 16.666666666666668 / rate; }

// "Orig.BPM" plays within its range: far above it (1e300) a block runs over
// more loops than it renders, far below (1e-300) over too little of one to
// render. NaN, the infinities, 0 and below stay silent (see process()).
constexpr double kLeastTempo = 1.0;
constexpr double kMostTempo = 999.0;
// A NaN fails the comparison and passes through unchanged, as do 0 and negative values. Of the
// rest, 5000 becomes 999 and 0.2 becomes 1.
double loopTempo(double v) { return v > 0.0 && v < HUGE_VAL ? std::clamp(v, kLeastTempo, kMostTempo) : v; }

// First settings of a file that has no record yet. Meter, beats, tempo and loop points come from
// the file itself; grain size, meter adaptation and interpolation repeat the defaults the
// constructor declares, so a change there needs one here too.
FileLoopInfo recordFor(const KxAudioFile& f) {
    FileLoopInfo r;
    r.numerator = f.timeSigNumerator;
    r.denominator = f.timeSigDenominator;
    r.beats = f.numBeats;
    r.tempo = f.bpm;
    r.rootKey = static_cast<std::uint8_t>(f.rootKey);
    r.looping = f.looping;
    r.inFrame = f.loopStart;
    r.outFrame = f.loopEnd;
    r.amplitude = 1.0f;
    r.grainSize = 800.0f;
    r.meterAdaptation = 1;
    r.interpolation = 5;
    return r;
}

} // namespace looper2
} // namespace

// regions_ gets its full size once, here, so that rebuild() can write into it from the block
// without allocating.
AudioFileLooper2::AudioFileLooper2()
    : PoolFileModule(looper2::shape(), AudioFileId), regions_(AudioRegionStreamer::kMaxRegions) {
    PoolFileHandOver::declareChoice(*this, AudioFileId, pool_);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .precision = 3, .gui = GuiMediaPoolShortcut,
                                   .exported = false, .flagB = true});
    declare(MasterAmplitudeId, NumberDecl{.name = "Master Amplitude", .value = 1.0, .max = 3.1622776601683795,
                                          .step = 0.1, .unit = "dB", .curve = CurveCubeGain});
    declare(FileAmplitudeId, NumberDecl{.name = "File Amplitude", .value = 1.0, .max = 3.1622776601683795,
                                        .step = 0.1, .unit = "dB", .curve = CurveCubeGain});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = pool_interpolation::kNames, .value = 5});
    // Both defaults are indices: 3 here and 2 for the denominator make 4/4.
    declare(NumeratorId, ChoiceDecl{.name = "time sig num", .choices = looper2::kNumerators, .value = 3});
    declare(DenominatorId, ChoiceDecl{.name = "time sig denom", .choices = looper2::kDenominators, .value = 2});
    // No minimum is given, as it depends on the engine rate; makeStreamer() sets it.
    declare(BeatsId, NumberDecl{.name = "Number of beats", .value = 4, .max = 256, .unit = "beats", .precision = 6});
    declare(TempoId, NumberDecl{.name = "Orig.BPM", .value = 120, .min = looper2::kLeastTempo,
                                .max = looper2::kMostTempo, .unit = "bpm", .precision = 6});
    // Ends one below the largest int, so that there is still room for an out point after it.
    declare(InPointId, IntDecl{.name = "In Point", .value = 0, .min = 0, .max = 2147483646, .unit = "offset"});
    declare(OutPointId, IntDecl{.name = "Out Point", .value = 1, .min = 1, .max = 2147483647, .unit = "offset"});
    declare(MeterAdaptationId, ChoiceDecl{.name = "Meter Adaptation", .choices = looper2::kMeter, .value = 1});
    declare(StretchTypeId, ChoiceDecl{.name = "Stretch Type", .choices = looper2::kStretch});
    declare(PitchShiftId, NumberDecl{.name = "Pitch Shift", .min = -1200, .max = 1200, .unit = "cents", .precision = 6});
    declare(GrainSizeId, NumberDecl{.name = "Stretch Grain Size", .value = 800, .min = 10, .max = 4000,
                                    .unit = "samples", .precision = 6});
    declare(UpdateLoopPointsId, ChoiceDecl{.name = "Update loop points", .choices = looper2::kUpdate});
    std::vector<std::string> paths;
    pool_.getFileNames(paths);
    // Files already in the pool get their records here, before this module registers as a user;
    // later ones get theirs in mediaFileAdded() or mediaFileFilled().
    for (const std::string& path : paths)
        if (pool_.getFileKind(path) == looper2::kAudioKind)
            if (const KxAudioFile* f = pool_.findAudio(path))
                records_[pool_.getShortcutName(path)] = looper2::recordFor(*f);
    pool_.addUser(this, looper2::kAudioKind);
}

// The idle callbacks are left first, while the members they work on still exist.
AudioFileLooper2::~AudioFileLooper2() {
    leaveContext();
    pool_.removeUser(this, looper2::kAudioKind);
}

// Replaces the streamer with one for the present rate and hands it the current settings again. The
// regions go with the old streamer, so a caller that swaps it in mid-play has to ask for a
// rebuild.
void AudioFileLooper2::makeStreamer() {
    const double rate = engineRate();
    // At 48000 Hz the least is about 0.000347 beats, which at 120 BPM is some 8.3 samples.
    if (Parameter* p = getParameter(BeatsId))
        p->setMin(looper2::leastBeats(rate));
    streamer_ = std::make_unique<AudioRegionStreamer>(rate);
    streamer_->setInterpolation(settings_.interpolation);
    streamer_->setMode(settings_.stretchType);
    streamer_->setGrainSize(static_cast<float>(value<double>(GrainSizeId, 800.0)));
    streamer_->setPitch(static_cast<float>(value<double>(PitchShiftId, 0.0)));
    // Rounded up to whole samples: 48000 Hz gives 279. For a positive rate that is at least 1,
    // which process() relies on when it divides by it.
    rampLength_ = static_cast<std::uint32_t>(std::ceil(rate * 0.005804988662131519));
    // A ramp cut short here jumps to its targets in the next audible block, which finds no samples
    // remaining.
    rampRemaining_ = 0;
}

void AudioFileLooper2::followContext() {
    VorbelContext* context = getContext();
    guiIdle_.follow(context);
    idle_.follow(context);
}

void AudioFileLooper2::leaveContext() {
    VorbelContext* context = getContext();
    idle_.leave(context);
    guiIdle_.leave(context);
}

void AudioFileLooper2::initDSP() {
    Vorbel::initDSP();
    makeStreamer();
    followContext();
}

void AudioFileLooper2::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    // The block may be running: the streamer is remade under the claim.
    while (claim_.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
    // process() does not wait for the claim but plays a silent block, so the render thread is not
    // held up while the new streamer is made.
    makeStreamer();
    claim_.store(false, std::memory_order_release);
    followContext();
    // The new streamer has no regions yet. The request stays up until a block with a file takes
    // it.
    rebuildForced_.store(true);
}

// Gives null while no playable file is chosen, and parameter changes then leave the records alone.
// The flag is needed because selected_ keeps the last file's name after the choice is cleared.
FileLoopInfo* AudioFileLooper2::record() {
    if (!hasEntry_.load())
        return nullptr;
    const auto it = records_.find(selected_);
    return it == records_.end() ? nullptr : &it->second;
}

// Runs the handler directly, so settings_ and the record are up to date on return. Handlers use it
// too: a new tempo sets the beats this way.
void AudioFileLooper2::setAndApply(std::int32_t id, double v) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, v);
        parameterChanged(id, p);
    }
}

void AudioFileLooper2::loadRecordIntoParameters(bool setUserMaxima, bool grainBeforePitch) {
    const auto it = records_.find(selected_);
    if (it == records_.end())
        return;
    // A copy, because the handlers called below write into the same record while it is being
    // loaded.
    const FileLoopInfo r = it->second;
    // Keeps the tempo and loop point handlers from working out new beats, which would overwrite
    // the ones stored in the record.
    loading_ = true;
    settings_ = r;
    setAndApply(FileAmplitudeId, r.amplitude);
    setAndApply(InterpolationId, r.interpolation);
    setAndApply(NumeratorId, r.numerator - 1);
    // From note value to index: 8 becomes 3.
    setAndApply(DenominatorId, std::log2(static_cast<double>(r.denominator)));
    setAndApply(BeatsId, r.beats);
    setAndApply(TempoId, r.tempo);
    const KxAudioFile* f = pool_.findAudio(selected_);
    // The limits must come before the points, as applyInOut() checks against the out point's user
    // maximum and would otherwise use the last file's. A file of 1000 frames allows 998 for the in
    // point and 999 for the out point.
    if (setUserMaxima && f) {
        if (Parameter* p = getParameter(InPointId))
            p->setUserMax(static_cast<double>(f->getNumFrames()) - 2.0);
        if (Parameter* p = getParameter(OutPointId))
            p->setUserMax(static_cast<double>(f->getNumFrames()) - 1.0);
    }
    // Until the out point follows, the pair is mixed: going from an out point of 1000 to a loop of
    // 5000 to 9000, this step gives 1000 to 5000. The next one sets both right.
    setAndApply(InPointId, r.inFrame);
    setAndApply(OutPointId, r.outFrame);
    setAndApply(MeterAdaptationId, r.meterAdaptation);
    setAndApply(StretchTypeId, r.stretchType);
    if (grainBeforePitch) {
        setAndApply(GrainSizeId, r.grainSize);
        setAndApply(PitchShiftId, r.pitch);
    } else {
        setAndApply(PitchShiftId, r.pitch);
        setAndApply(GrainSizeId, r.grainSize);
    }
    loading_ = false;
}

// Parameter thread.
void AudioFileLooper2::selectFile() {
    std::string name;
    const KxAudioFile* file = handOver_.chosen(*this, AudioFileId, &name);
    // A loop needs two frames.
    file = loopable(file);
    if (file)
        selected_ = name;
    // Set before the record is loaded, since record() gives null without it. When false, it also
    // silences the next block, whether or not the switch has gone through.
    hasEntry_.store(file != nullptr);
    offerLooped(file, pending_);
    if (file && records_.count(selected_))
        loadRecordIntoParameters(true, true);
    // Raised last, so that a block that sees it also finds pending_ filled and the record's
    // settings loaded.
    switchPending_.store(true, std::memory_order_release);
}

// Render thread, at a block start; the lock is only tried.
void AudioFileLooper2::switchToPending() {
    // Noted before the install overwrites current_, to tell a new file from the same one chosen
    // again.
    const KxAudioFile* before = current_.file;
    handOver_.tryInstall(current_, pending_, [this, before] {
        // The regions read the file let go: settings that build no
        // timeline for the new one must not leave them playing. The same
        // file chosen again keeps them, as its data stays where it was.
        if (streamer_ && current_.file != before)
            streamer_->clearRegions();
        rebuildForced_.store(true);
        // Lowered only when the install has run; otherwise the next block or idle tick tries
        // again. process() reads the flag back to learn which it was.
        switchPending_.store(false, std::memory_order_release);
    });
}

// Takes both points from the parameters whichever one changed, puts them in order and stores them
// in settings_ and the record. With recalculateBeats the beats grow or shrink with the loop, so
// its tempo stays the same.
void AudioFileLooper2::applyInOut(std::int32_t id, bool recalculateBeats) {
    const std::int32_t in = value<std::int32_t>(InPointId, 0);
    const std::int32_t out = value<std::int32_t>(OutPointId, 1);
    // Equal points make a one-frame loop; at the last int it ends there.
    const std::int32_t high = std::max(in, out);
    const std::int32_t low = in == out && high == INT32_MAX ? high - 1 : std::min(in, out);
    double userMax = 2147483647.0;
    if (Parameter* p = getParameter(OutPointId))
        userMax = p->getUserMax();
    // Points out of bounds are only logged and still stored; rebuild() fits its own copy into the
    // file.
    if (low < 0 || high > userMax) {
        std::ostringstream line;
        line << id << " out of bound [" << low << ";" << high << (id == -1 ? "] " : "] :") << userMax;
        TraceLog::error(line.str());
    }
    // Two points at 500 become 500 to 501. At the largest int, low was already moved down, so this
    // sum cannot overflow.
    const std::int32_t newOut = low == high ? high + 1 : high;
    // The old length has to be taken before the new points replace it, and in doubles so that the
    // difference cannot overflow.
    const double oldLength = static_cast<double>(settings_.outFrame) - settings_.inFrame;
    settings_.inFrame = low;
    settings_.outFrame = newOut;
    if (FileLoopInfo* r = record()) {
        r->inFrame = low;
        r->outFrame = newOut;
    }
    // Four beats over 1000 frames become six when the loop grows to 1500. Without a positive old
    // length there is no ratio to scale by, and the beats stay.
    if (recalculateBeats && !loading_ && oldLength > 0.0)
        setAndApply(BeatsId, (static_cast<double>(newOut) - low) * settings_.beats / oldLength);
}

void AudioFileLooper2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Looked up before the switch, so it belongs to the file selected until now. The cases that
    // call selectFile() must not use it, as the selection may change there.
    FileLoopInfo* r = record();
    const double v = id >= 0 ? value<double>(id, 0.0) : 0.0;
    switch (id) {
    case AudioFileId: selectFile(); break;
    case MasterAmplitudeId:
        masterTarget_ = static_cast<float>(v);
        // rampStart_ asks the next block to work out new steps towards the target, which is
        // therefore written first. rampActive_ stays up until the targets are reached.
        rampStart_.store(true);
        rampActive_.store(true);
        break;
    case FileAmplitudeId:
        settings_.amplitude = static_cast<float>(v);
        if (r)
            r->amplitude = settings_.amplitude;
        fileTarget_ = settings_.amplitude;
        rampStart_.store(true);
        rampActive_.store(true);
        break;
    case InterpolationId:
        settings_.interpolation = saturatedInt32(v);
        if (streamer_)
            streamer_->setInterpolation(settings_.interpolation);
        if (r)
            r->interpolation = settings_.interpolation;
        break;
    case NumeratorId:
        settings_.numerator = saturatedInt32(v + 1.0);
        if (r)
            r->numerator = settings_.numerator;
        break;
    case DenominatorId:
        if (r) {
            settings_.denominator = saturatedInt32(std::pow(2.0f, static_cast<float>(v)));
            r->denominator = settings_.denominator;
        }
        break;
    case BeatsId:
        settings_.beats = looper2::loopBeats(v);
        if (r)
            r->beats = settings_.beats;
        break;
    case TempoId:
        settings_.tempo = looper2::loopTempo(v);
        // A tempo set by hand leaves the loop points alone and changes the beats: 96000 frames at
        // 48000 Hz last two seconds, which is 4 beats at 120 BPM and 3 at 90.
        if (r && !loading_) {
            r->tempo = settings_.tempo;
            double rate = 0.0;
            {
                // Held, the lock keeps the render thread from switching files meanwhile.
                std::lock_guard<std::mutex> lock(handOver_.mutex());
                rate = pending_.file ? pending_.rate : current_.rate;
            }
            // The lock covers only the reading of the rate and is released before another handler
            // runs. A rate of 0 means there is no file to measure by, and the beats stay.
            if (rate > 0.0)
                setAndApply(BeatsId, (r->outFrame - r->inFrame) * settings_.tempo / 60.0 / rate);
        }
        break;
    case InPointId:
    case OutPointId: applyInOut(id, true); break;
    case MeterAdaptationId:
        settings_.meterAdaptation = saturatedInt32(v);
        if (r)
            r->meterAdaptation = settings_.meterAdaptation;
        break;
    case StretchTypeId:
        settings_.stretchType = saturatedInt32(v);
        if (streamer_)
            streamer_->setMode(settings_.stretchType);
        setParameterEditable(getParameter(PitchShiftId), settings_.stretchType != 0);
        setParameterEditable(getParameter(GrainSizeId), settings_.stretchType != 0);
        if (r)
            r->stretchType = settings_.stretchType;
        break;
    case PitchShiftId:
        settings_.pitch = static_cast<float>(v);
        if (streamer_)
            streamer_->setPitch(settings_.pitch);
        if (r)
            r->pitch = settings_.pitch;
        break;
    case GrainSizeId:
        settings_.grainSize = static_cast<float>(v);
        if (streamer_)
            streamer_->setGrainSize(settings_.grainSize);
        if (r)
            r->grainSize = settings_.grainSize;
        break;
    case -1: {
        // Comes first, because choosing the file may load its record into the parameters that the
        // lines below read.
        selectFile();
        settings_.interpolation = saturatedInt32(value<double>(InterpolationId, 5));
        if (streamer_)
            streamer_->setInterpolation(settings_.interpolation);
        // Both gains start from silence, so the sound fades in over one ramp.
        masterCurrent_ = 0.0f;
        fileCurrent_ = 0.0f;
        masterTarget_ = static_cast<float>(value<double>(MasterAmplitudeId, 1.0));
        fileTarget_ = static_cast<float>(value<double>(FileAmplitudeId, 1.0));
        rampStart_.store(true);
        rampActive_.store(true);
        settings_.numerator = saturatedInt32(value<double>(NumeratorId, 3) + 1.0);
        settings_.denominator = saturatedInt32(std::pow(2.0f, static_cast<float>(value<double>(DenominatorId, 2))));
        settings_.beats = looper2::loopBeats(value<double>(BeatsId, 4));
        settings_.tempo = looper2::loopTempo(value<double>(TempoId, 120));
        // The beats have just been read from their parameter and must not be scaled by the change
        // of points.
        applyInOut(-1, false);
        settings_.meterAdaptation = saturatedInt32(value<double>(MeterAdaptationId, 1));
        settings_.stretchType = saturatedInt32(value<double>(StretchTypeId, 0));
        if (streamer_)
            streamer_->setMode(settings_.stretchType);
        setParameterEditable(getParameter(PitchShiftId), settings_.stretchType != 0);
        setParameterEditable(getParameter(GrainSizeId), settings_.stretchType != 0);
        settings_.grainSize = static_cast<float>(value<double>(GrainSizeId, 800));
        settings_.pitch = static_cast<float>(value<double>(PitchShiftId, 0));
        if (streamer_) {
            streamer_->setGrainSize(settings_.grainSize);
            streamer_->setPitch(settings_.pitch);
        }
        break;
    }
    default: break;
    }
}

void AudioFileLooper2::preSave() {
    Vorbel::preSave();
    // Saves the settings of all files with a record, not just those of the selected one, which the
    // parameters hold as well.
    if (!records_.empty())
        setAttribute("FileLoopInfos", file_loop_infos::format(records_));
}

void AudioFileLooper2::postLoad() {
    Vorbel::postLoad();
    if (hasAttribute("FileLoopInfos"))
        file_loop_infos::parse(getAttribute("FileLoopInfos"), records_);
    // The parsed record replaces what the parameters hold for the selected file. The user maxima
    // are left as they are.
    if (records_.count(selected_))
        loadRecordIntoParameters(false, false);
}

void AudioFileLooper2::mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) {
    if (kind != looper2::kAudioKind)
        return;
    PoolFileModule::mediaFileAdded(path, shortcut, kind);
    // Overwrites an earlier record under the same shortcut with the file's own values, unlike
    // mediaFileFilled(), which keeps one.
    if (const KxAudioFile* f = pool_.findAudio(path))
        records_[shortcut] = looper2::recordFor(*f);
}

void AudioFileLooper2::mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) {
    if (kind != looper2::kAudioKind)
        return;
    PoolFileModule::mediaFileRemoved(path, shortcut, kind);
    records_.erase(shortcut);
}

void AudioFileLooper2::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    if (kind != looper2::kAudioKind)
        return;
    // Put in place before the base class handler runs, so that whatever it sets off finds a
    // record. An existing one is kept, and with it the user's settings.
    if (const KxAudioFile* f = pool_.findAudio(path); f && !records_.count(shortcut))
        records_[shortcut] = looper2::recordFor(*f);
    PoolFileModule::mediaFileFilled(path, shortcut, kind);
}

float AudioFileLooper2::getMarkerPosition(std::int32_t) const {
    if (!streamer_ || !current_.file || current_.frames <= 0.0)
        return 0.0f;
    // The read position as a share of the file's length, remembered so that OnIdle() can tell
    // whether it has moved.
    lastMarker_ = static_cast<float>(streamer_->getReadPosition() / current_.frames);
    return lastMarker_;
}

void AudioFileLooper2::OnIdle(double elapsedMs) {
    idleTime_ += elapsedMs;
    // Ticks add up to at least 50 ms between checks: with 16 ms ticks every fourth one gets
    // through, at 64 ms, and the surplus is dropped.
    if (idleTime_ < 50.0)
        return;
    idleTime_ = 0.0;
    // Must be read first, as getMarkerPosition() overwrites it.
    const float before = lastMarker_;
    const float now = getMarkerPosition(0);
    if (now != before)
        notify(MarkersMoved);
}

void AudioFileLooper2::onNonGuiIdle() {
    if (!switchPending_.load(std::memory_order_acquire))
        return;
    // Processed within the last block: the block installs it.
    auto* instance = dynamic_cast<VorbelInstance*>(getContext());
    const DSPInfo* info = getDSPInfo();
    const std::uint64_t block = info ? static_cast<std::uint64_t>(std::max(info->blockSize, 0)) : 0;
    // With blocks of 512 samples, a last block 480 samples ago means processing is running and the
    // install is left to it. After a longer gap no block may come, so this tick does the work.
    if (instance &&
        DeviceManager::instance().getSampleTime(instance) - lastBlockTime_.load(std::memory_order_relaxed) <= block)
        return;
    // Does not wait: whoever holds the claim is busy with the streamer or the file, and
    // switchPending_ brings the next tick back here.
    if (claim_.exchange(true, std::memory_order_acquire))
        return;
    switchToPending();
    claim_.store(false, std::memory_order_release);
}

// --- the block --------------------------------------------------------------------------------

void AudioFileLooper2::rebuild(const SyncInfo* sync) {
    LooperTimeline::Host host;
    if (sync) {
        host.synced = true;
        host.numerator = sync->numerator;
        host.denominator = sync->denominator;
        host.tempo = sync->tempo;
    }
    const double rate = engineRate();
    const LooperTimeline::File file{current_.left, current_.right, current_.rate / rate};
    // In and out are kept inside the file.
    FileLoopInfo s = settings_;
    const double last = current_.frames - 1.0;
    // The out point is fitted first, as the in point is limited by it: in a file of 1000 frames,
    // 3000 to 5000 becomes 998 to 999. Only the copy changes, so settings_ keeps the points as
    // set.
    s.outFrame = static_cast<std::int32_t>(std::min<double>(s.outFrame, last));
    s.inFrame = std::clamp(s.inFrame, 0, std::max(0, s.outFrame - 1));
    // Fewer beats than the parameter offers (OSC and links do not clamp them)
    // play as the least: 1e-300 cut a block into more loops than it renders.
    // The settings keep them, as the loop points scale them on.
    if (s.beats > 0.0)
        s.beats = std::max(s.beats, looper2::leastBeats(rate));
    // A count of 0 leaves the streamer's present regions in place, which is why switchToPending()
    // clears them when the file changes.
    const std::size_t n = LooperTimeline::build(s, host, file, rate, regions_.data());
    if (n > 0)
        streamer_->setRegions(regions_.data(), n);
}

void AudioFileLooper2::process() {
    const std::int32_t n = blockFrames();
    Sample* left = sampleOut[0];
    Sample* right = sampleOut[1];
    if (n <= 0)
        return;
    // Stored before the claim is tried, so that even a block that turns out silent tells
    // onNonGuiIdle() that processing is running.
    lastBlockTime_.store(currentTime, std::memory_order_relaxed);
    // The idle tick is installing a file: this block is silent.
    if (claim_.exchange(true, std::memory_order_acquire)) {
        std::fill(left, left + n, Sample(0));
        std::fill(right, right + n, Sample(0));
        return;
    }
    // Gives the claim back on each way out of the function, early returns included.
    struct Release {
        std::atomic<bool>& claim;
        ~Release() { claim.store(false, std::memory_order_release); }
    } release{claim_};
    if (!streamer_)
        return;
    const SyncInfo* sync = getSyncInfo();
    const bool synced = sync != nullptr;
    const bool playing = synced ? sync->playing : true;
    bool switched = false;
    if (switchPending_.load(std::memory_order_acquire)) {
        switchToPending();
        switched = !switchPending_.load();
    }
    bool rebuilt = false;
    if (current_.file) {
        const bool forced = rebuildForced_.exchange(false);
        bool need = forced || switched || synced != previouslySynced_;
        // lastBlock_ is only updated while playing, so settings changed during a stop are noticed
        // in the first block that plays again.
        if (playing && !settings_.sameTimeline(lastBlock_))
            need = true;
        if (playing && synced &&
            (SyncInfo::barLengthOf(sync->numerator, sync->denominator) != lastHostBar_ ||
             settings_.meterAdaptation != lastBlock_.meterAdaptation))
            need = true;
        if (need) {
            rebuild(sync);
            rebuilt = true;
        }
    }
    if (rampStart_.exchange(false)) {
        rampRemaining_ = rampLength_;
        // Starts from the gain reached so far, so a change in the middle of a ramp bends it
        // without a jump. From 0 to 1 over 279 samples the step is about 0.0036.
        masterStep_ = (masterTarget_ - masterCurrent_) / static_cast<float>(rampLength_);
        fileStep_ = (fileTarget_ - fileCurrent_) / static_cast<float>(rampLength_);
    }
    const double total = streamer_->timelineLength();
    if (!hasEntry_.load() || !playing || !current_.file || !(total > 0.0)) {
        // Nothing is heard in this block, so the gains go straight to their targets, and playback
        // later begins at full level.
        if (rampActive_.exchange(false)) {
            masterCurrent_ = masterTarget_;
            fileCurrent_ = fileTarget_;
            masterStep_ = fileStep_ = 0.0f;
            rampRemaining_ = 0;
        }
        std::fill(left, left + n, Sample(0));
        std::fill(right, right + n, Sample(0));
    } else {
        double tempo = settings_.tempo;
        if (synced) {
            tempo = sync->tempo;
            double limit = total;
            if (sync->looping) {
                if (position_ < sync->cycleStartPos)
                    position_ = sync->cycleStartPos;
                // The position may run to the end of the host's cycle or of the timeline,
                // whichever comes first; beyond it, it goes back to the host's own position.
                limit = std::min(sync->cycleEndPos, total);
                if (position_ > sync->cycleEndPos || position_ > limit)
                    position_ = sync->ppqPos;
            }
            if (settings_.meterAdaptation != 0) {
                // With meter adaptation the position runs on by itself from block to block and is
                // taken from the host again only past the limit, on a transport change or after a
                // rebuild.
                if (position_ > limit || sync->transportChanged || rebuilt) {
                    const double barStart = sync->looping && total > sync->cycleStartPos ? sync->cycleStartPos
                                                                                       : sync->barStartPos;
                    // Counted from the start of the bar or cycle: a host position of 9.5 in a bar
                    // that begins at 8 gives 1.5.
                    position_ = sync->ppqPos - barStart;
                }
            } else {
                position_ = sync->ppqPos;
                // Without meter adaptation the host's position is folded into the timeline: 37 in
                // a length of 16 becomes 5. The check for a positive limit keeps fmod from
                // dividing by 0.
                if (position_ > limit && limit > 0.0)
                    position_ = std::fmod(position_, limit);
            }
        } else if (position_ > total) {
            // Keeps the overshoot, so the loop stays in time: 4.25 in a length of 4 goes on at
            // 0.25.
            position_ = std::fmod(position_, total);
        }
        // The block's length in quarter notes: 480 samples at 120 BPM and 48000 Hz are 0.02.
        const double duration = tempo / 60.0 / engineRate() * n;
        // Positions outside the timeline (a host pre-roll) play silence.
        if (position_ < 0.0 || position_ > total || !(duration > 0.0)) {
            std::fill(left, left + n, Sample(0));
            std::fill(right, right + n, Sample(0));
        } else {
            streamer_->setPosition(left, current_.right ? right : nullptr, n, duration, position_);
        }
        // A NaN or infinite tempo would leave the position NaN for good.
        if (std::isfinite(duration))
            position_ += duration;
        // Gains, the same for both channels.
        Sample* second = current_.right ? right : nullptr;
        std::int32_t k = 0;
        if (rampActive_.load()) {
            double master = masterCurrent_, file = fileCurrent_;
            // A ramp may end inside the block: with 100 samples remaining of a block of 256, the
            // loop below ramps those 100 and the last 156 get the steady gain.
            const std::int32_t ramped = static_cast<std::int32_t>(std::min<std::uint32_t>(rampRemaining_, n));
            for (; k < ramped; ++k) {
                const double g = file * master;
                left[k] = static_cast<Sample>(left[k] * g);
                if (second)
                    second[k] = static_cast<Sample>(second[k] * g);
                master += masterStep_;
                file += fileStep_;
            }
            masterCurrent_ = static_cast<float>(master);
            fileCurrent_ = static_cast<float>(file);
            rampRemaining_ -= static_cast<std::uint32_t>(ramped);
            // Landing exactly on the targets removes the rounding error the added steps have
            // gathered.
            if (rampRemaining_ == 0) {
                masterCurrent_ = masterTarget_;
                fileCurrent_ = fileTarget_;
                masterStep_ = fileStep_ = 0.0f;
                rampActive_.store(false);
            }
        }
        const double gain = static_cast<double>(fileCurrent_) * static_cast<double>(masterCurrent_);
        for (std::int32_t j = k; j < n; ++j) {
            left[j] = static_cast<Sample>(left[j] * gain);
            if (second)
                second[j] = static_cast<Sample>(second[j] * gain);
        }
        // A mono file is rendered and scaled on the left only; the copy comes last, so that the
        // right gets the finished samples.
        if (!current_.right)
            std::copy(left, left + n, right);
    }
    if (synced && playing)
        lastHostBar_ = SyncInfo::barLengthOf(sync->numerator, sync->denominator);
    // Noted in stopped blocks too, unlike lastHostBar_ and lastBlock_, so that a sync source
    // coming or going asks for just one rebuild.
    previouslySynced_ = synced;
    if (playing)
        lastBlock_ = settings_;
}

} // namespace kestro
