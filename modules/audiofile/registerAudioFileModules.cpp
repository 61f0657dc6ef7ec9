/*
 * Binds a fixed table of module names and their maker functions to the built-in catalogue in one
 * call, whose result is passed on to the caller.
 */
#include "modules/audiofile/registerAudioFileModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/audiofile/AudioBuffer.h"
#include "modules/audiofile/AudioFileLooper.h"
#include "modules/audiofile/AudioFileLooper2.h"
#include "modules/audiofile/AudioFileOutput.h"
#include "modules/audiofile/BasicAudioFilePlayer.h"
#include "modules/audiofile/AudioFileStreamer.h"

namespace kestro {

namespace {
namespace audiofile_registry {

// The types after the class differ from row to row, so a new row needs the list that suits its own
// module.
constexpr MakerBinding kBindings[] = {
    {"AudioFileStreamer", &makeBuiltin<AudioFileStreamer, unsigned>},
    {"AudioFileOutput", &makeBuiltin<AudioFileOutput, unsigned>},
    {"AudioBuffer", &makeBuiltin<AudioBuffer>},
    {"BasicAudioFilePlayer", &makeBuiltin<BasicAudioFilePlayer, int, unsigned>},
    {"AudioFileLooper", &makeBuiltin<AudioFileLooper>},
    {"AudioFileLooper2", &makeBuiltin<AudioFileLooper2>},
};

} // namespace audiofile_registry
} // namespace

bool registerAudioFileModules() {
    return BuiltinCatalogue::bindMakers(audiofile_registry::kBindings);
}

} // namespace kestro
