#include "engine/media/MediaPoolSnapshot.h"

#include "engine/media/MediaFile.h"

namespace kestro {

MediaPoolSnapshots::MediaPoolSnapshots() : current_(new MediaPoolSnapshot()) {}

MediaPoolSnapshots::~MediaPoolSnapshots() {
    delete current_.load();
    for (const MediaPoolSnapshot* old : retired_)
        delete old;
    for (MediaFile* file : retiredFiles_)
        delete file;
}

void MediaPoolSnapshots::publish(MediaPoolSnapshot* next) {
    retired_.push_back(current_.exchange(next, std::memory_order_seq_cst));
    reclaim();
}

void MediaPoolSnapshots::retireFile(MediaFile* doomed) {
    retiredFiles_.push_back(doomed);
    reclaim();
}

void MediaPoolSnapshots::reclaim() {
    // A reader that entered after the exchange sees the new snapshot; with
    // none inside now, nobody can hold a retired one.
    if (readers_.load(std::memory_order_seq_cst) != 0)
        return;
    for (const MediaPoolSnapshot* old : retired_)
        delete old;
    retired_.clear();
    for (MediaFile* file : retiredFiles_)
        delete file;
    retiredFiles_.clear();
}

} // namespace kestro
