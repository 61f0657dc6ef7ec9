#pragma once

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace kestro::test {

// A refused size gives way to the size in use, also after a smaller size
// that kept the larger allocation: 2 ms, then 1 ms, then 400000 ms refused
// at the idle tick or by a new context at 96 kHz. The Buffer is made from
// args; check sees it after the refusal with the count it must hold.
template <class Buffer, class... Args>
void expectRefusedSizeKeepsTheSizeInUse(const std::function<void(Buffer&, std::uint32_t)>& check, Args... args) {
    const struct {
        const char* label;
        bool newContext;
        std::uint32_t count;
    } cases[] = {{"at the idle tick", false, 48u}, {"at a new context", true, 96u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Buffer m(args...);
        changeParameter(m, Buffer::SizeMsId, 2.0);
        ModuleHarness h(m, 16, 48000);
        changeParameter(m, Buffer::SizeMsId, 1.0);
        m.onNonGuiIdle();
        ASSERT_EQ(m.sampleCount(), 48u);
        changeParameter(m, Buffer::SizeMsId, 400000.0);
        if (c.newContext)
            h.changeContext(16, 96000);
        m.onNonGuiIdle();
        m.onNonGuiIdle();
        double size = 0.0;
        m.getParameter(Buffer::SizeMsId)->getValue(size);
        EXPECT_EQ(size, 1.0);
        EXPECT_EQ(m.sampleCount(), c.count);
        check(m, c.count);
    }
}

} // namespace kestro::test
