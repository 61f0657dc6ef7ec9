/*
 * Keeps the "Audio File" choice in step with the pool and moves the chosen file through three
 * slots: pending, current and released. The parameter thread resolves a name with chosen() and
 * fills pending; an install rotates the slots, and the next offer or the destructor returns what
 * was released. A slot with an empty path holds no reference.
 */
#include "modules/audiofile/PoolFileHandOver.h"

#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <utility>
#include <vector>

namespace kestro {

namespace {
namespace pool_hand_over {
constexpr int kAudioKind = 0;
} // namespace pool_hand_over
} // namespace

PoolFileHandOver::~PoolFileHandOver() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::pair<const std::string*, const KxAudioFile*> held[] = {
        {&pendingPath_, pendingFile_}, {&currentPath_, currentFile_}, {&releasedPath_, releasedFile_}};
    for (const auto& [path, file] : held)
        if (!path->empty())
            pool_.removeRef(*path, file);
}

Parameter* PoolFileHandOver::declareChoice(ParameterSource& owner, std::int32_t id, MediaPool& pool) {
    Parameter* p = declareParameter(owner, id, TextDecl{.name = "Audio File", .value = kNone, .gui = GuiChoice});
    if (!p)
        return nullptr;
    p->setProperty("isFilename", "1");
    p->setProperty("isMediaPoolAudio", "1");
    // The choice lists shortcut names, while the references are counted by path.
    ChoiceList choices{kNone};
    std::vector<std::string> paths;
    pool.getFileNames(paths);
    for (const std::string& path : paths)
        if (pool.getFileKind(path) == pool_hand_over::kAudioKind)
            choices.push_back(pool.getShortcutName(path));
    p->addChoices(choices);
    return p;
}

void PoolFileHandOver::fileAdded(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind) {
    if (kind != pool_hand_over::kAudioKind)
        return;
    if (Parameter* p = owner.getParameter(id))
        p->addChoice(shortcut);
}

void PoolFileHandOver::fileRemoved(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind) {
    if (kind != pool_hand_over::kAudioKind)
        return;
    if (Parameter* p = owner.getParameter(id))
        p->removeChoice(shortcut);
}

// The pointer comes back without a pool reference; offerLocked takes one.
const KxAudioFile* PoolFileHandOver::chosen(ParameterSource& owner, std::int32_t id, std::string* name) const {
    Parameter* p = owner.getParameter(id);
    const std::string text = p ? p->getStringValue() : std::string();
    if (name)
        *name = text;
    return text == kNone ? nullptr : pool_.findAudio(text);
}

void PoolFileHandOver::offerLocked(const KxAudioFile* file) {
    // Emptying this slot first matters: installLocked rotates its string into pending.
    if (!releasedPath_.empty()) {
        pool_.removeRef(releasedPath_, releasedFile_);
        releasedPath_.clear();
        releasedFile_ = nullptr;
    }
    // A file offered earlier but not yet installed is given up here.
    if (!pendingPath_.empty())
        pool_.removeRef(pendingPath_, pendingFile_);
    pendingPath_ = file ? file->path : std::string();
    pendingFile_ = file;
    if (file)
        pool_.addRef(pendingPath_, file);
}

// Nothing is allocated or freed here.
void PoolFileHandOver::installLocked() {
    // With released empty, current A and pending B, the swaps leave released A, current B and
    // pending empty. This needs an offer before each install: a second one in a row would bring A
    // back into pending.
    std::swap(releasedPath_, currentPath_);
    std::swap(currentPath_, pendingPath_);
    std::swap(releasedFile_, currentFile_);
    std::swap(currentFile_, pendingFile_);
}

} // namespace kestro
