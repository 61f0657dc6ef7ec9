#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

// What a long audio load reports to: the GUI's progress box. update is
// given the frames read so far and answers false when the user asked to
// stop (the load then fails and leaves nothing behind).
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    virtual bool update(std::int64_t framesRead) = 0;
};

// Makes one LoadProgress per long load; installed by the GUI while the
// toolkit runs. GUI thread.
class LoadProgressMaker {
public:
    // Loads of at least this many frames show progress.
    static constexpr std::int64_t kMinFrames = 196608;
    virtual ~LoadProgressMaker() = default;
    // Null: no progress for this load.
    virtual std::unique_ptr<LoadProgress> make(const std::string& path, std::int64_t frames) = 0;
};

// Not owned; null: loads show no progress.
void setLoadProgressMaker(LoadProgressMaker* maker);
LoadProgressMaker* loadProgressMaker();

} // namespace kestro
