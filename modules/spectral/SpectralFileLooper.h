#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/module/PooledFile.h"
#include "engine/module/RenderHandOff.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

class PVOCFile;

// Plays the frames of a phase-vocoder analysis file of the media pool: one
// frame every hop (FFT size / overlap samples), starting over at every
// sample time that is a multiple of the FFT size, so each period sends the
// file's first `overlap` frames again and a file the freeze wrote at
// block = FFT size repeats its spectrum for ever.
//
// The chosen file reaches the render thread in one hand-over: the choosing
// thread leaves it (with its pool reference) in a pending slot; whoever
// holds the commit flag, the block at its start or the idle tick while no
// block runs, moves it to current and the old one to a retired slot; the
// idle tick gives retired files back to the pool, never the render thread.
class SpectralFileLooper final : public KitModule,
                                 public MediaPoolUser,
                                 public ClockListener,
                                 public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FileId = 0, ShortcutId = 1 };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };

    SpectralFileLooper();
    ~SpectralFileLooper() override;

    // GUI thread, processing held off.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override;
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;
    // A new "PVOC File" is chosen; reached on the render thread (over a
    // link), by the module command it posts.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // Render thread.
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Idle thread: releases let-go files, and commits a choice while the
    // module is not processed.
    void onNonGuiIdle() override;
    // GUI thread: PVOC files join and leave the choice.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // A missing analysis the choice names is there now: taken as when chosen.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;

private:
    // A chosen file (or none) with its pool reference.
    using Choice = PooledFile<PVOCFile>;

    void choose();
    // Commit flag held: pending becomes current unless the last retired
    // one still waits for the idle tick.
    void commitPending();
    // Render thread.
    void clearPeriod();
    void sendSilence();
    void sendFrame(const PVOCFile& file, std::int32_t slot);

    std::atomic<Choice*> pending_{nullptr};
    std::atomic<Choice*> retired_{nullptr};
    RenderHandOff chosenOnRender_;
    Choice* current_ = nullptr;  // commit flag held
    std::atomic<bool> committing_{false};
    std::atomic<std::uint64_t> generation_{0};  // commits so far
    std::atomic<bool> clearRequest_{false};
    std::atomic<std::uint64_t> lastProcessed_{0};

    // Render thread.
    std::uint64_t playedGeneration_ = 0;
    std::int32_t frameIndex_ = 0;
    std::uint32_t hopCounter_ = 0;
    std::uint32_t framesSent_ = 0;
    bool periodStart_ = false;
    bool running_ = false;

    ClockRegistration clock_{*this, *this, true};
    NonGuiIdleRegistration idle_{this};
};

} // namespace kestro
