#pragma once

#include "engine/media/MediaPoolUser.h"
#include "engine/media/PoolAudioChoice.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <string>

namespace kestro {

// The base of a module whose text parameters choose audio files of the
// media pool by shortcut name (the granulator, the FIR table, the sampler).
// Each choice lists "None" and the pool's audio files and follows the pool
// as files come and go; the module is one of the pool's audio users from
// construction to destruction.
class PoolChoiceModule : public KitModule, public MediaPoolUser {
public:
    static constexpr const char* kNone = kPoolNoFile;

    ~PoolChoiceModule() override;

    // GUI thread: the file joins or leaves every choice.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // GUI thread: every choice naming the filled file takes it, as when set.
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) override;

protected:
    // GUI thread. The choices are the parameters firstChoiceId to
    // firstChoiceId + choiceCount - 1, declared by declareFileChoice.
    PoolChoiceModule(const ModuleShape& shape, std::int32_t firstChoiceId, std::int32_t choiceCount);

    // GUI thread: the choice at id, named name, its value "None"; marked as
    // naming a file when isFilename (saved and shown as a file name).
    Parameter* declareFileChoice(std::int32_t id, const char* name, bool isFilename);

private:
    const std::int32_t firstChoiceId_;
    const std::int32_t choiceCount_;
};

} // namespace kestro
