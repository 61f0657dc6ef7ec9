// A loaded file as a waveform view's data: its frames and channels, the
// samples as 64-bit values in either sample width, and the notice that the
// data are gone while the samples are still there.

#include "engine/media/KxAudioFile.h"
#include "engine/monitor/AudioDataProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestro {
namespace audio_file_data_provider_test {

TEST(AudioFileDataProvider, ChannelsAsDoublesAndGoneBeforeTheSamples) {
    auto file = std::make_unique<KxAudioFile>("ramp.wav");
    file->info.channels = 2;
    file->info.frames = 8;
    ASSERT_TRUE(file->allocateStorage(8));
    for (std::uint32_t k = 0; k < 8; ++k) {
        file->getChannelData(0)[k] = static_cast<Sample>(k / 8.0);
        file->getChannelData(1)[k] = static_cast<Sample>(-0.1 * k);  // not exact in 32 bits
    }
    AudioDataProvider* data = file->dataProvider();
    ASSERT_EQ(data, file->dataProvider()) << "one provider per file";
    EXPECT_EQ(data->getFrameCount(), 8u);
    EXPECT_EQ(data->getChannelCount(), 2u);
    EXPECT_EQ(data->getChannelData(2), nullptr);
    for (std::uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(data->getChannelData(0)[k], k / 8.0);
        EXPECT_EQ(data->getChannelData(1)[k], static_cast<double>(static_cast<Sample>(-0.1 * k)));
    }

    struct Listener : AudioDataProviderListener {
        const KxAudioFile* file = nullptr;
        std::vector<std::int32_t> kinds;
        bool samplesThere = false;
        void providerNotice(const ProviderNotice& notice) override {
            kinds.push_back(notice.kind);
            samplesThere = file->getChannelData(0) != nullptr;
        }
    } listener;
    listener.file = file.get();
    data->addListener(&listener);
    file.reset();
    EXPECT_EQ(listener.kinds, std::vector<std::int32_t>{DataProviderGone});
    EXPECT_TRUE(listener.samplesThere);
}

} // namespace audio_file_data_provider_test
} // namespace kestro
