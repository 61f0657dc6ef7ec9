// Text parameters written on the render thread: a MIDI controller or any
// render-side value moves a text parameter over a link while the editor
// reads it.

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"
#include "platform/log/TraceLog.h"

#include "tests/fixtures/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace parameter_text_guard_test {

// A source whose owner reaction allocates nothing, as a module's does.
class QuietSource : public ParameterSource {
public:
    explicit QuietSource(std::string uid) : uid_(std::move(uid)) { setName(uid_); }
    const std::string& getUID() const override { return uid_; }
    void parameterChanged(std::int32_t, Parameter*) override { ++told; }
    int told = 0;

private:
    std::string uid_;
};

// Texts of other lengths, so that a change needs another buffer size.
const std::vector<std::string> kTexts = {std::string(200, 'x'), "short", std::string(90, 'Y')};

struct Case {
    const char* name;
    bool choices; // the target offers the texts as choices; else it takes them as text
};

class RenderTextWrite : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (GetParam().choices) {
            // A number moved on the render thread selects one of the choices.
            source = a.addParameter(
                std::make_unique<Parameter>(&a, 1, "n", GuiSlider, true, 0.0, 0.0, 2.0, 1.0, "", 0, CurveLinear));
            target = b.addParameter(std::make_unique<Parameter>(&b, 2, "t", "short", GuiChoice, true));
            target->addChoices(kTexts);
        } else {
            source = a.addParameter(std::make_unique<Parameter>(&a, 1, "n", "short", GuiSlider, true));
            target = b.addParameter(std::make_unique<Parameter>(&b, 2, "t", "short", GuiSlider, true));
        }
        a.addLink(1, target);
    }

    // Render thread: the source takes text k and carries it over the link.
    void move(std::size_t k) {
        if (GetParam().choices)
            a.setParameter(source, static_cast<double>(k));
        else
            a.setParameter(source, kTexts[k]);
        a.fireParameterUpdate(source, true);
    }

    QuietSource a{"A"};
    QuietSource b{"B"};
    Parameter* source = nullptr;
    Parameter* target = nullptr;
};

// A choice target has room for its longest choice from the start; a text
// target takes a longer text than it ever held only once. The first change
// also readies the propagation's own lists.
TEST_P(RenderTextWrite, AllocatesNothingInSteadyState) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    const bool was = TraceLog::markRenderThread(true);
    move(GetParam().choices ? 1 : 0);
    std::size_t allocations = 0;
    std::vector<std::string> seen;
    seen.reserve(30);
    for (std::size_t k = 0; k < 30; ++k) {
        const test::AllocationCounter counter;
        move(k % 3);
        allocations += counter.count();
        seen.push_back(target->getStringValue());
    }
    TraceLog::markRenderThread(was);
    EXPECT_EQ(allocations, 0u);
    for (std::size_t k = 0; k < seen.size(); ++k)
        ASSERT_EQ(seen[k], kTexts[k % 3]) << "change " << k;
}

// The editor reads the target while the render thread changes it: every
// text it reads, in either form, is one the parameter held.
TEST_P(RenderTextWrite, ReadersOffTheRenderThreadSeeOnlyWholeTexts) {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    int moves = 0;
    std::thread render([&] {
        TraceLog::markRenderThread(true);
        move(0);
        started = true;
        for (; !done.load(std::memory_order_relaxed); ++moves)
            move(static_cast<std::size_t>(moves % 3));
    });
    while (!started.load())
        std::this_thread::yield();
    constexpr int kReads = 20000;
    int torn = 0;
    std::string text;
    std::string saved;
    for (int k = 0; k < kReads; ++k) {
        target->getValueText(text);
        target->getValueAsString(saved);
        for (const std::string* t : {&text, &saved})
            if (std::find(kTexts.begin(), kTexts.end(), *t) == kTexts.end())
                ++torn;
    }
    done = true;
    render.join();
    EXPECT_GT(moves, 0);
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads";
}

INSTANTIATE_TEST_SUITE_P(Targets, RenderTextWrite,
                         ::testing::Values(Case{"ChoiceFromANumber", true}, Case{"TextFromAText", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace parameter_text_guard_test
} // namespace kestro
