#pragma once

#include "modules/routing/Matrix2.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// An N x N audio matrix, mono or stereo: every output is the sum of the
// inputs routed to it, each opened or closed route optionally passing
// through a quarter-sine fade of the context's fade length.
//
// parameterChanged, from any thread, writes only the routing matrix and
// counts the events that touch every route; the render thread owns the
// fades and starts one when it sees a route's state change, so a change
// landing while it ends a fade is never overwritten.
class AudioMatrix2 : public Matrix2 {
public:
    explicit AudioMatrix2(std::int32_t count, bool stereo = false);

    void initDSP() override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

protected:
    AudioMatrix2(const ModuleShape& shape, std::int32_t count, bool stereo);

private:
    enum Direction : std::int32_t { Steady = 0, FadingIn = 1, FadingOut = -1 };

    void resetFades();
    // No fade running, the routing as it stands taken as seen.
    void restartFades();
    // Render thread: the published resets and re-reads, once per block or sample.
    void takeResets(bool& reread);
    // Render thread: the route's state now, starting its fade when it changed.
    bool observeRoute(std::size_t route, bool reread);
    // Adds one route's input ports to its output ports for this block.
    void addRoute(std::int32_t in, std::int32_t out, std::int32_t route, std::int32_t blockSize, bool reread);
    // One sample of one route: false when it adds nothing, as in the block
    // form (closed, or its fade-out over); else its gain now. Advances a
    // running fade.
    bool stepSampleGain(std::size_t route, bool open, double& gain);
    void clearOutputs(bool all);
    void markWritten(std::int32_t out);
    std::uint32_t portsPerSide() const { return stereo ? 2u : 1u; }

    RelaxedAtomic<bool> fadesOn{false};
    std::atomic<std::uint32_t> fadesCut{0};    // fade windows switched off
    std::atomic<std::uint32_t> allReread{0};   // every parameter read again
    // Render thread (and a context change, while it is stopped).
    std::unique_ptr<std::int32_t[]> fadeDirection;
    std::unique_ptr<std::int32_t[]> fadePosition;
    std::unique_ptr<std::uint8_t[]> seenOpen;  // each route as its fade last saw it
    std::uint32_t fadesCutSeen = 0;
    std::uint32_t allRereadSeen = 0;
    std::unique_ptr<std::uint8_t[]> written;  // per output port, render thread only
    std::uint64_t nextBlockTime = 0;          // the time that follows our last block
    std::int32_t lastBlockFrames = 0;         // a longer block reads what a short one left uncleared
    bool othersWrite = true;                  // a mode fade adds to the outputs after process()
};

} // namespace kestro
