/*
 * Keeps the one process-wide pointer to the installed progress maker, null until set.
 */
#include "engine/media/LoadProgress.h"

namespace kestro {

namespace {
LoadProgressMaker* gMaker = nullptr;
} // namespace

void setLoadProgressMaker(LoadProgressMaker* maker) { gMaker = maker; }

LoadProgressMaker* loadProgressMaker() { return gMaker; }

} // namespace kestro
