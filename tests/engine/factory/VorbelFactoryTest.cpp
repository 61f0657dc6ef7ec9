/*
 * Checks what a sub-factory does when it leaves the optional operations alone, and what the
 * instantiation exception carries. The minimal factory lists one fixed entry, so a changed count
 * would reveal a default that interferes.
 */
#include "engine/factory/EmptyFactory.h"
#include "engine/factory/InstantiationException.h"
#include "engine/factory/VorbelFactory.h"

#include <gtest/gtest.h>

namespace kestro {
namespace vorbel_factory_test {

// Overrides only what every sub-factory must.
class MinimalFactory : public VorbelFactory {
public:
    void getList(std::vector<VorbelInfo>& list) override { list.push_back({"t", "T", "P\tT", "", false}); }
    Vorbel* create(VorbelContext*, const std::string&) override { return nullptr; }
    void clear() override {}
};

TEST(VorbelFactory, OptionalOperationsDefaultToNothing) {
    MinimalFactory f;
    // The context is null on purpose: the defaults must answer without one.
    EXPECT_EQ(f.createDevice(nullptr, "Keys", "MidiInput_0", 1), nullptr);
    EXPECT_EQ(f.createDeviceByName(nullptr, "Keys", "MidiInput_0"), nullptr);
    EXPECT_TRUE(f.internalUpdate());
    f.rebuild();
    f.relist();
    std::vector<VorbelInfo> list;
    f.getList(list);
    // The one entry comes from getList itself; rebuild and relist, called before it, have no
    // result of their own to check.
    EXPECT_EQ(list.size(), 1u);

    EmptyFactory empty;
    list.clear();
    empty.getList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(empty.create(nullptr, "t"), nullptr);
}

TEST(InstantiationException, WhatIsTheMessage) {
    const InstantiationException e("This vorbel cannot be used in offline mode");
    EXPECT_STREQ(e.what(), "This vorbel cannot be used in offline mode");
    try {
        throw InstantiationException("Only one slave/audio device on the patchbay at the same time");
    } catch (const std::exception& caught) {
        // Catching by the standard base class shows that callers can read the message without
        // knowing the concrete type.
        EXPECT_STREQ(caught.what(), "Only one slave/audio device on the patchbay at the same time");
    }
}

} // namespace vorbel_factory_test
} // namespace kestro
