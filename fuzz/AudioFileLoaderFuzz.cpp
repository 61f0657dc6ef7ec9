// Sound files into the media pool through libsndfile, from memory: the
// seeds are small WAV, AIFF and FLAC files, so mutations reach the headers'
// frame counts, channel counts and formats. Whatever loads must keep its
// samples inside its storage and leave the pool empty once unloaded.
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/TAFLFactory.h"
#include "fuzz/MemoryFile.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <vector>

namespace {
class NullSink : public kestro::LogSink {
public:
    void writeLine(kestro::LogLevel, std::string_view) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    static fuzz::MemoryFile file("sound");
    static const bool ready = [] {
        static NullSink sink;
        TraceLog::setSink(&sink);
        if (!TAFL::Factory::instance().load(""))
            std::abort(); // libsndfile is missing: nothing would be tested
        MediaPool::instance().buildFileFilters();
        return true;
    }();
    (void)ready;
    const std::string& path = file.hold(data, size);
    MediaPool& pool = MediaPool::instance();
    pool.internalizeIEEE(path);
    if (const KxAudioFile* audio = pool.findAudio(path)) {
        // Every frame and guard sample must lie inside the storage.
        const std::int64_t frames = audio->getNumFrames();
        if (frames > audio->storageFrames())
            std::abort();
        std::vector<float> out(64);
        for (std::uint32_t k = 0; k < audio->getNumChannels(); ++k) {
            const Sample* row = audio->getChannelData(k);
            volatile Sample sum = row[-2] + row[frames + KxAudioFile::kGuardAfter - 1];
            (void)sum;
            audio->copyFrames(k, frames - 32, 64, out.data());
        }
        std::vector<MediaInfoRow> rows;
        const_cast<KxAudioFile*>(audio)->getInfo(rows);
        pool.unloadFile(path);
    }
    return 0;
}
