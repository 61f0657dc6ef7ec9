// A media-pool file chosen over a link on the render thread (a value moved
// there selects the choice): choosing reads the pool, takes its reference
// and, for the granulator, copies the file, which belongs to the GUI thread.

#include "engine/media/MediaPool.h"
#include "engine/media/PVOCWriter.h"
#include "engine/parameters/Parameter.h"
#include "modules/granulator/XGranYouL8.h"
#include "modules/routing/CheapoSampler.h"
#include "modules/spectral/SpectralFileLooper.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/RenderThreadChange.h"
#include "tests/fixtures/SoxMediaPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestro {
namespace pool_choice_on_render_thread_test {

// The render thread selects "None", then name, at choice id: it allocates
// nothing and takes no reference; one module command, run as the GUI
// thread runs it, takes the last choice with its reference.
template <class M>
void chooseOnTheRenderThread(std::int32_t id, const std::string& name, const std::string& path) {
    test::FakeVorbelContext context(64, 48000);
    M m;
    ASSERT_TRUE(m.init(&context, context.getDSPInfo()));
    Parameter* p = m.getParameter(id);
    ASSERT_NE(p, nullptr);
    const ChoiceList& choices = p->getChoices();
    const auto at = std::find(choices.begin(), choices.end(), name);
    ASSERT_NE(at, choices.end());
    m.setParameter(p, 0);
    test::fireOnRenderThread(m, id);
    m.setParameter(p, static_cast<std::int32_t>(at - choices.begin()));
    const std::size_t allocations = test::fireOnRenderThread(m, id);
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    MediaPool& pool = MediaPool::instance();
    EXPECT_EQ(pool.refCount(path), 0);
    EXPECT_EQ(test::runPostedCommands(context, m), 1u);
    EXPECT_EQ(pool.refCount(path), 1);
    m.setContext(nullptr);
}

TEST(PoolChoiceOnRenderThread, TheGuiThreadTakesTheChoice) {
    test::SoxMediaPool sox;
    ASSERT_EQ(sox.add("a.wav", std::vector<std::vector<double>>(1, std::vector<double>(100, 0.25))),
              MediaPool::kLoaded);
    const std::vector<float> planes(256, 0.5f);
    const std::string pvoc = sox.path("a.pv");
    ASSERT_TRUE(writePVOCFile(pvoc, {.sampleRate = 44100.0f, .fftSize = 512, .frames = 1,
                                     .magnitudes = planes.data(), .frequencies = planes.data()}));
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(pvoc), MediaPool::kLoaded);
    {
        SCOPED_TRACE("Quister Sampler, File for D");
        chooseOnTheRenderThread<CheapoSampler>(2, "a.wav", sox.path("a.wav"));
    }
    {
        SCOPED_TRACE("Audio File Granulator");
        chooseOnTheRenderThread<XGranYouL8>(XGranYouL8::AudioFileId, "a.wav", sox.path("a.wav"));
    }
    {
        SCOPED_TRACE("Spectral File Looper");
        chooseOnTheRenderThread<SpectralFileLooper>(SpectralFileLooper::FileId, "a.pv", pvoc);
    }
}

} // namespace pool_choice_on_render_thread_test
} // namespace kestro
