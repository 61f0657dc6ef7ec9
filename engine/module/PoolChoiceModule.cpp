/*
 * Keeps a block of file-choosing parameters in step with the media pool. The constructor joins the
 * pool as an audio user and the destructor leaves it; in between, the pool's callbacks walk the id
 * range and edit each choice list. Ids in the range without a parameter are skipped, so callbacks
 * may come before every choice is declared.
 */
#include "engine/module/PoolChoiceModule.h"

#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"

namespace kestro {

PoolChoiceModule::PoolChoiceModule(const ModuleShape& shape, std::int32_t firstChoiceId, std::int32_t choiceCount)
    : KitModule(shape), firstChoiceId_(firstChoiceId), choiceCount_(choiceCount) {
    MediaPool::instance().addUser(this, kMediaAudio);
}

PoolChoiceModule::~PoolChoiceModule() {
    // A pool released before its users has nothing to forget.
    if (MediaPool* pool = MediaPool::get())
        pool->removeUser(this, kMediaAudio);
}

Parameter* PoolChoiceModule::declareFileChoice(std::int32_t id, const char* name, bool isFilename) {
    Parameter* file = declare(id, TextDecl{.name = name, .value = kNone, .gui = GuiChoice});
    if (!file)
        return nullptr;
    if (isFilename)
        file->setProperty("isFilename", "1");
    // Fills in the files already in the pool; later ones arrive through mediaFileAdded.
    listPoolAudioChoices(*file, MediaPool::instance());
    return file;
}

void PoolChoiceModule::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    // The end is exclusive: a first id of 10 and a count of 3 visit 10, 11 and 12.
    for (std::int32_t id = firstChoiceId_; id < firstChoiceId_ + choiceCount_; ++id)
        if (Parameter* file = getParameter(id)) {
            file->addChoice(shortcut);
            choicesChanged(file);
        }
}

void PoolChoiceModule::mediaFileRemoved(const std::string&, const std::string& shortcut, int) {
    for (std::int32_t id = firstChoiceId_; id < firstChoiceId_ + choiceCount_; ++id)
        if (Parameter* file = getParameter(id)) {
            file->removeChoice(shortcut);
            choicesChanged(file);
        }
}

void PoolChoiceModule::mediaFileFilled(const std::string& path, const std::string& shortcut, int kind) {
    // Only audio can fill one of these choices, so other kinds leave them alone.
    if (kind != kMediaAudio)
        return;
    for (std::int32_t id = firstChoiceId_; id < firstChoiceId_ + choiceCount_; ++id)
        refreshPoolChoice(*this, id, path, shortcut);
}

} // namespace kestro
