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

struct Binding {
    const char* className;
    ModuleMaker maker;
};

constexpr Binding kBindings[] = {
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
    bool all = true;
    for (const audiofile_registry::Binding& b : audiofile_registry::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
