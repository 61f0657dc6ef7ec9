/*
 * Tests the tree of OSC containers: named children that together form an address, and named
 * methods that each carry a list of handlers. The static functions take the container as a
 * parameter, and the tests then read the result back through children(), methods() and
 * methodNames().
 */
#include "engine/osc/OSCContainer.h"

#include <gtest/gtest.h>

namespace kestro {
namespace osc_container_test {

// Both functions are empty because no message is sent here; they only provide two different
// handler addresses.
void noop(const char*, void*, std::int32_t, const std::uint8_t*, std::uint64_t, const UdpAddress*) {}
void other(const char*, void*, std::int32_t, const std::uint8_t*, std::uint64_t, const UdpAddress*) {}

TEST(OSCContainer, ChildrenAndAddresses) {
    OSCContainer root;
    OSCContainer* group = OSCContainer::addChild("Group_1", &root);
    OSCContainer* gain = OSCContainer::addChild("Gain_1", group);
    // The slash separates the levels of an address, so a name containing one is refused and no
    // child is made.
    EXPECT_EQ(OSCContainer::addChild("a/b", &root), nullptr);
    EXPECT_EQ(OSCContainer::getAddress(&root), "/");
    // The root contributes "/" and each level below adds its name and another slash.
    EXPECT_EQ(OSCContainer::getAddress(gain), "/Group_1/Gain_1/");
    EXPECT_TRUE(OSCContainer::hasChild(&root, "Group_1"));
    EXPECT_FALSE(OSCContainer::hasChild(&root, "group_1"));
    EXPECT_FALSE(OSCContainer::hasChild(nullptr, "Group_1"));
    EXPECT_EQ(OSCContainer::findChild(group, "Gain_1"), gain);

    OSCContainer stranger;
    // A container that is not a child of root leaves the list as it was.
    OSCContainer::removeChild(&root, &stranger);
    EXPECT_EQ(root.children().size(), 1u);
    // Neither group nor gain is used after this line, as the subtree has left the root.
    OSCContainer::removeChild(&root, group);
    EXPECT_TRUE(root.children().empty());
}

TEST(OSCContainer, MethodsAndHandlers) {
    OSCContainer c;
    int a = 0;
    int b = 0;
    OSCContainer::addMethod("Gain", &c, &noop, &a);
    // Adding a method under an existing name replaces it: one handler remains and its context is
    // &b. A second handler needs addHandler, which in turn refuses an unknown method.
    OSCContainer::addMethod("Gain", &c, &other, &b);
    ASSERT_EQ(c.methods().at("Gain").handlers.size(), 1u);
    EXPECT_EQ(c.methods().at("Gain").handlers[0].context, &b);
    EXPECT_EQ(c.methodNames(), (std::vector<std::string>{"Gain"}));

    EXPECT_TRUE(OSCContainer::addHandler(&c, "Gain", &noop, &a));
    EXPECT_FALSE(OSCContainer::addHandler(&c, "Missing", &noop, &a));
    EXPECT_EQ(c.methods().at("Gain").handlers.size(), 2u);

    int stranger = 0;
    // Handlers are found by their context pointer, so a pointer that none of them holds removes
    // nothing.
    OSCContainer::removeHandler(&c, "Gain", &stranger);
    EXPECT_EQ(c.methods().at("Gain").handlers.size(), 2u);
    OSCContainer::removeHandler(&c, "Gain", &b);
    OSCContainer::removeHandler(&c, "Gain", &a);
    // Taking away the last handler removes the method and its name too.
    EXPECT_FALSE(c.hasMethod("Gain"));
    EXPECT_TRUE(c.methodNames().empty());
}

TEST(OSCContainer, RenamingAMethodKeepsItsHandlersAndPlace) {
    OSCContainer c;
    int a = 0;
    OSCContainer::addMethod("A", &c, &noop, &a);
    OSCContainer::addMethod("B", &c, &noop, nullptr);
    EXPECT_TRUE(c.renameMethod("A", "Z"));
    // "Z" stays in front of "B", so the names keep the order of their adding and are not sorted.
    EXPECT_EQ(c.methodNames(), (std::vector<std::string>{"Z", "B"}));
    EXPECT_EQ(c.methods().at("Z").handlers[0].context, &a);
    EXPECT_FALSE(c.renameMethod("A", "Y"));
}

} // namespace osc_container_test
} // namespace kestro
