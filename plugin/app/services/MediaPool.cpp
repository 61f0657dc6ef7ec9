/*
 * Sets the file-dialog filter for WAV and AIFF files.
 */
#include "plugin/app/services/MediaPool.h"

namespace kestro {

void MediaPool::buildFileFilters() { fileFilters_ = "Audio files (*.wav;*.aif;*.aiff)|*.wav;*.aif;*.aiff"; }

} // namespace kestro
