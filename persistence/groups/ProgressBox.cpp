/*
 * Keeps the process-wide pointer to the progress box maker, null until one is installed, never
 * deleted here.
 */
#include "persistence/groups/ProgressBox.h"

namespace kestro {

namespace progress_box {
ProgressBoxMaker* installed = nullptr;
} // namespace progress_box

void setProgressBoxMaker(ProgressBoxMaker* maker) { progress_box::installed = maker; }

ProgressBoxMaker* progressBoxMaker() { return progress_box::installed; }

} // namespace kestro
