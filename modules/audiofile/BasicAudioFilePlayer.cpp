/*
 * Plays an audio file held in memory by looking up, for each sample, the frame its position input
 * asks for. map turns a file into the channel pointers, length and rate that process reads from
 * current_. Player 1 fills pending_ in chooseFile on the parameter thread, and installPending
 * brings it in at the start of a block; player 2 calls playEntry from within process when its
 * index input or the pool entry changes. playing_ and current_ carry over from block to block.
 */
#include "modules/audiofile/BasicAudioFilePlayer.h"

#include "modules/audiofile/PoolFileHandOver.h"
#include "modules/audiofile/PoolInterpolation.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/MediaPoolSnapshot.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {

namespace {
namespace basic_player {

constexpr int kAudioKind = 0;

// The two outputs beyond the audio carry the file's length and sample rate. Player 2's extra input
// is the file index and comes first, which is why firstInput_ is 1 there.
ModuleShape shapeFor(bool player2, unsigned channels) {
    const unsigned n = std::clamp(channels, 1u, BasicAudioFilePlayer::kMaxChannels);
    return {.typeId = "", .typeName = player2 ? "Basic Audio File Player 2" : "Basic Audio File Player",
            .ports = {.sampleIn = player2 ? 5u : 4u, .sampleOut = n + 2}};
}

// Rounds towards zero, with the smallest int32 for NaN and values that do not fit: 1.9 gives 1,
// -0.9 gives 0. A NaN gate therefore counts as open, and a NaN index finds no file.
std::int32_t truncated(Sample v) {
    const double d = static_cast<double>(v);
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

} // namespace basic_player
} // namespace

BasicAudioFilePlayer::BasicAudioFilePlayer(int kind, unsigned channels)
    : PoolFileModule(basic_player::shapeFor(kind == 1, channels), kind == 1 ? -1 : AudioFileId),
      player2_(kind == 1), channels_(std::clamp(channels, 1u, kMaxChannels)), firstInput_(kind == 1 ? 1u : 0u) {
    const char* stem = player2_ ? "BasicAudioFilePlayer2" : "BasicAudioFilePlayer";
    setTypeId(channels_ >= 3 ? numberedTypeId(stem, channels_) : std::string("com.kestro.") + stem);
    if (!player2_) {
        PoolFileHandOver::declareChoice(*this, AudioFileId, pool_);
    }
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .precision = 3, .gui = GuiMediaPoolShortcut,
                                   .exported = false, .flagB = true});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = pool_interpolation::kNames,
                                        .value = Spline6});
    pool_.addUser(this, basic_player::kAudioKind);
}

BasicAudioFilePlayer::~BasicAudioFilePlayer() { pool_.removeUser(this, basic_player::kAudioKind); }

void BasicAudioFilePlayer::updateChannelNames() {
    KitModule::updateChannelNames();
    std::vector<ChannelInfo>& inputs = getChannels(DirectionInput);
    static constexpr const char* kInputs[] = {"Audio File index [0, # of files in MediaPool]", "Play Trigger",
                                              "Play Gate", "Play Position [0, (# of samples in file-1)]",
                                              "Play Amplitude"};
    // Player 1 has no index input, so its names begin at the second one.
    for (std::size_t k = 0; k < inputs.size(); ++k)
        inputs[k].name = kInputs[k + (player2_ ? 0 : 1)];
    std::vector<ChannelInfo>& outputs = getChannels(DirectionOutput);
    if (outputs.size() == channels_ + 2) {
        if (channels_ == 2) {
            outputs[0].name = "Audio Output L";
            outputs[1].name = "Audio Output R";
        }
        outputs[channels_].name = "# of samples in audio file";
        outputs[channels_ + 1].name = "Sample rate of audio file";
    }
}

void BasicAudioFilePlayer::initDSP() {
    Vorbel::initDSP();
    // While no file is loaded the stored rate follows the engine; a loaded file's own rate must
    // not be overwritten.
    if (!hasFile_.load() && !current_.file)
        rate_.store(engineRate());
}

void BasicAudioFilePlayer::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    if (!hasFile_.load() && !current_.file)
        rate_.store(engineRate());
}

// --- files -----------------------------------------------------------------------------------

void BasicAudioFilePlayer::map(const KxAudioFile* file, Mapped& out) const {
    // Cleared first, so that no pointer into the previous file is left in a channel the new one
    // lacks.
    out = Mapped{};
    out.file = file;
    if (!file)
        return;
    const std::uint32_t f = std::min<std::uint32_t>(file->getNumChannels(), 64);
    if (f == 0)
        return;
    if (channels_ == 2) {
        out.channels[0] = file->getChannelData(0);
        out.channels[1] = file->getChannelData(f >= 2 ? 1 : 0);
    } else {
        // Channels the file lacks stay null and are rendered silent. A mono file goes to the first
        // two: with 4 channels, 0 and 1 play while 2 and 3 are silent.
        for (std::uint32_t k = 0; k < std::min(channels_, f); ++k)
            out.channels[k] = file->getChannelData(k);
        if (f == 1)
            out.channels[1] = file->getChannelData(0);
    }
    out.frames = static_cast<double>(file->getNumFrames());
    out.rate = file->sampleRate();
}

// Parameter thread.
void BasicAudioFilePlayer::chooseFile() {
    const KxAudioFile* file = handOver_.chosen(*this, AudioFileId);
    // The offered file, pending_ and the flag change under one lock, so an install cannot mix two
    // choices.
    std::lock_guard<std::mutex> lock(handOver_.mutex());
    handOver_.offerLocked(file);
    map(file, pending_);
    switchPending_.store(true);
    // From its next sample the render side plays and reports no file:
    // frames and rate written from here could reach a sample one without
    // the other.
    if (!file)
        hasFile_.store(false);
}

// Render thread, at the start of a block.
void BasicAudioFilePlayer::installPending() {
    handOver_.tryInstall(current_, pending_, [this] {
        switchPending_.store(false);
        // The one place that can set hasFile_ to true, and by then from the new current_;
        // chooseFile just clears it.
        hasFile_.store(current_.file != nullptr);
    });
}

// Render thread: the index-th audio file of the snapshot.
void BasicAudioFilePlayer::choosePoolIndex(const MediaPoolSnapshot& snapshot, std::int32_t index) {
    const auto& audio = snapshot.audio;
    // As unsigned, a negative index turns huge and fails the same test: -1 becomes 4294967295.
    const bool inPool = static_cast<std::uint32_t>(index) < audio.size();
    chosenEntry_ = inPool ? audio[static_cast<std::size_t>(index)].entry : 0;
    playEntry(inPool ? audio[static_cast<std::size_t>(index)].file : nullptr);
    // Kept even when nothing was found, which saves a new lookup on the samples that follow.
    lastIndex_ = index;
}

// Render thread.
void BasicAudioFilePlayer::playEntry(const KxAudioFile* file) {
    map(file, current_);
    frames_.store(file ? current_.frames : 0.0);
    rate_.store(file ? current_.rate : engineRate());
}

// Render thread: the chosen entry as the snapshot has it now. One that
// left the pool is dropped; a missing one that got its file plays it.
void BasicAudioFilePlayer::followChosenEntry(const MediaPoolSnapshot& snapshot) {
    if (chosenEntry_ == 0)
        return;
    // Matched by entry, not by index, so a change in the pool's order does not switch the file
    // being played.
    const auto found = std::find_if(snapshot.audio.begin(), snapshot.audio.end(),
                                    [this](const MediaPoolSnapshot::Entry& e) { return e.entry == chosenEntry_; });
    if (found == snapshot.audio.end()) {
        // lastIndex_ stays as it is, so another file that moves to this index is not played until
        // the index input changes.
        chosenEntry_ = 0;
        if (current_.file)
            playEntry(nullptr);
    } else if (found->file != current_.file) {
        playEntry(found->file);
    }
}

// --- reading ----------------------------------------------------------------------------------

double BasicAudioFilePlayer::read(const Sample* y, double P, std::int32_t mode, double frames) {
    if (std::isnan(P) || P < 0.0)
        P = 0.0;
    // Needs frames of at least 1, which process checks. With 100 frames, 100 and above become 99,
    // while 99.5 stays and may draw on the guard values after the last frame.
    if (P >= frames)
        P = frames - 1.0;
    return pool_interpolation::atClamped(y, P, mode);
}

// A gate that truncates to 0 stops playing and wins over the trigger. With the gate open, a
// trigger that truncates to 1 starts it, and playing goes on after the trigger falls. A gate of
// 0.5 is closed; a trigger of 2 starts nothing.
void BasicAudioFilePlayer::playSample(std::uint32_t s, const Sample* gate, const Sample* trigger) {
    const std::int32_t g = basic_player::truncated(gate[s]);
    if (g == 0)
        playing_ = false;
    else if (basic_player::truncated(trigger[s]) == 1)
        playing_ = true;
}

void BasicAudioFilePlayer::process() {
    const auto n = static_cast<std::uint32_t>(getDSPInfo()->bufferSize);
    const Sample* trigger = sampleIn[firstInput_];
    const Sample* gate = sampleIn[firstInput_ + 1];
    const Sample* position = sampleIn[firstInput_ + 2];
    const Sample* amplitude = sampleIn[firstInput_ + 3];
    // Loaded once, so a whole block is read with the same interpolation.
    const std::int32_t mode = mode_.load(std::memory_order_relaxed);
    const double noFileRate = engineRate();
    if (!player2_ && switchPending_.load())
        installPending();
    // Player 2 holds no reference: the snapshot, held for the whole block,
    // keeps its file's samples alive while they are read.
    MediaPoolSnapshots::Reader snapshot(pool_.snapshots());
    // Must come before the first sample, since current_ may still point into a file that this
    // snapshot no longer holds.
    if (player2_)
        followChosenEntry(*snapshot);
    for (std::uint32_t s = 0; s < n; ++s) {
        bool haveFile = current_.file != nullptr;
        if (player2_) {
            const std::int32_t index = basic_player::truncated(sampleIn[0][s]);
            // lastIndex_ starts outside the int32 range, so the first sample makes a choice
            // whatever its index is.
            if (index != lastIndex_)
                choosePoolIndex(*snapshot, index);
            haveFile = current_.file != nullptr;
            // Without a file playing_ keeps its state, so a file that arrives later can sound
            // without a new trigger if the gate is open.
            if (haveFile)
                playSample(s, gate, trigger);
        } else {
            playSample(s, gate, trigger);
            haveFile = haveFile && hasFile_.load(std::memory_order_relaxed);
        }
        const bool sound = haveFile && playing_ && current_.frames >= 1.0;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const Sample* y = current_.channels[c];
            sampleOut[c][s] = sound && y ? static_cast<Sample>(read(y, static_cast<double>(position[s]), mode,
                                                                    current_.frames) *
                                                               static_cast<double>(amplitude[s]))
                                         : Sample(0);
        }
        // What player 1 reports while it has no file: length 0 and the engine's rate.
        double frames = 0.0, rate = noFileRate;
        if (player2_) {
            frames = frames_.load(std::memory_order_relaxed);
            rate = rate_.load(std::memory_order_relaxed);
        } else if (haveFile) {
            // Both from the file this sample plays, handed over with it.
            frames = current_.frames;
            rate = current_.rate;
        }
        sampleOut[channels_][s] = static_cast<Sample>(frames);
        sampleOut[channels_ + 1][s] = static_cast<Sample>(rate);
    }
}

// --- parameters --------------------------------------------------------------------------------

void BasicAudioFilePlayer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == InterpolationId || id == ParamAllChanged)
        mode_.store(value<std::int32_t>(InterpolationId, Spline6));
    // Player 2 takes its file from the index input, so it has no choice to resolve here.
    if (!player2_ && (id == AudioFileId || id == ParamAllChanged))
        chooseFile();
}

} // namespace kestro
