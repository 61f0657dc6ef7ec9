/*
 * Tests how an AudioDataProvider shares one peaks model per channel by counting references, and
 * what its listeners are told. Each getPeaksModel adds a reference that a releasePeaksModel has to
 * give back. The samples are read again only when a model is requested while its count is 0. The
 * tests change the provider's vectors directly between those calls and compare the returned peaks
 * and counts.
 */
#include "engine/monitor/AudioDataProvider.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace audio_data_provider_test {

// Two channels of samples the test changes at will; channel 2 has none.
class TestProvider : public AudioDataProvider {
public:
    std::uint32_t getFrameCount() const override { return static_cast<std::uint32_t>(data[0].size()); }
    std::uint32_t getChannelCount() const override { return 2; }
    const double* getChannelData(std::uint32_t channel) const override {
        return channel < 2 ? data[channel].data() : nullptr;
    }
    std::vector<double> data[2] = {std::vector<double>(64, 0.5), std::vector<double>(64, -0.5)};
};

// Logs the kind of each notice. At the final one it also asks the provider for its count on
// channel 0. The start value -2 differs from the -1 that stands for a channel without a count, so
// a missing final notice is visible.
class Recorder : public AudioDataProviderListener {
public:
    explicit Recorder(TestProvider* provider) : provider_(provider) {}
    void providerNotice(const ProviderNotice& notice) override {
        kinds.push_back(notice.kind);
        if (notice.kind == DataProviderGone)
            // Still whole: the models are freed after the notice.
            modelsAtGone = provider_->peaksReferences(0);
    }
    std::vector<std::int32_t> kinds;
    std::int32_t modelsAtGone = -2;

private:
    TestProvider* provider_;
};

TEST(AudioDataProviderTest, SharedModelsRebuiltOnlyWhenIdle) {
    TestProvider provider;
    PeaksModel* first = provider.getPeaksModel(0);
    ASSERT_NE(first, nullptr);
    // 0.5 * 127 = 63.5, which rounds up to 64.
    EXPECT_EQ(first->peaks[0], 64);
    PeaksModel* second = provider.getPeaksModel(0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(provider.peaksReferences(0), 2);

    // Held: the old overview, whatever the samples became.
    provider.data[0].assign(64, -1.0);
    // This check takes a third reference itself, which is why the loop below releases three times.
    EXPECT_EQ(provider.getPeaksModel(0)->peaks[0], 64);
    for (int k = 0; k < 3; ++k)
        provider.releasePeaksModel(0);
    EXPECT_EQ(provider.peaksReferences(0), 0);

    // Idle at the same size: the same model, refilled.
    PeaksModel* refilled = provider.getPeaksModel(0);
    EXPECT_EQ(refilled, first);
    // A full-scale -1.0 becomes -127, so the value proves that the samples were read again
    // although the pointer is the same.
    EXPECT_EQ(refilled->peaks[0], -127);
    provider.releasePeaksModel(0);

    // Idle after the data grew: a model of the new size.
    provider.data[0].assign(100, 0.5);
    PeaksModel* grown = provider.getPeaksModel(0);
    // 100 frames are 3 blocks of 32 with 4 frames left over.
    EXPECT_EQ(grown->peakCount, 3u);
    EXPECT_EQ(grown->remainderFrames, 4);
    EXPECT_EQ(provider.peaksReferences(0), 1);
}

TEST(AudioDataProviderTest, FailuresAreLoggedAndSurvived) {
    TestProvider provider;
    test::LogCapture log;
    EXPECT_EQ(provider.getPeaksModel(2), nullptr);
    EXPECT_TRUE(log.containsError("AudioDataProvider::getPeaksModel - no data for channel: 2"));
    EXPECT_EQ(provider.peaksReferences(2), -1);
    // Channel 1 exists but nobody has asked for its model yet, so there is nothing to release.
    provider.releasePeaksModel(1);
    EXPECT_TRUE(log.containsError("AudioDataProvider::releasePeaksModel - invalid channel request: 1"));
    provider.getPeaksModel(1);
    provider.releasePeaksModel(1);
    // One request and two releases: the second release finds the count at 0, logs the error and
    // leaves it at 0 instead of going negative.
    provider.releasePeaksModel(1);
    EXPECT_TRUE(log.containsError("AudioDataProvider::releasePeaksModel - ref count is below 0?!?"));
    EXPECT_EQ(provider.peaksReferences(1), 0);
}

TEST(AudioDataProviderTest, ListenersHearOfTheEndBeforeTheModelsGo) {
    auto provider = std::make_unique<TestProvider>();
    Recorder a(provider.get()), b(provider.get());
    provider->addListener(&a);
    provider->addListener(&b);
    provider->getPeaksModel(0);
    provider->notify(DataAboutToChange);
    provider->notify(DataChanged);
    // The provider goes first while both recorders are still alive, since its destructor calls
    // them.
    provider.reset();
    EXPECT_EQ(a.kinds, (std::vector<std::int32_t>{DataAboutToChange, DataChanged, DataProviderGone}));
    EXPECT_EQ(b.kinds, a.kinds);
    // The reference taken above was never released, so the count is still 1 when the last notice
    // arrives.
    EXPECT_EQ(a.modelsAtGone, 1);
}

} // namespace audio_data_provider_test
} // namespace kestro
