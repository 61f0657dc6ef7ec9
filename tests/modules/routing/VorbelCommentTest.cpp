/*
 * Checks how a comment module presents its one text parameter and how an OSC message changes it. A
 * message is handled in two steps: handleOSCMessage posts an event to the harness context, and
 * executeCommand, given that event's texts, sets the parameter. The tests play both threads in
 * turn, so the text can be read between the two steps.
 */
#include "modules/routing/VorbelComment.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace vorbel_comment_test {

using test::ModuleHarness;

// Reads the text back through the parameter, which must exist, as the pointer is not checked here.
std::string commentOf(VorbelComment& m) {
    return m.getParameter(VorbelComment::CommentId)->getStringValue();
}

TEST(VorbelCommentTest, TypeParameterAndCapabilities) {
    VorbelComment m;
    ModuleHarness harness(m, 16);
    EXPECT_EQ(m.getTypeId(), "com.kestro.Comment");
    EXPECT_EQ(m.getTypeName(), "Comment");
    // 224 is 128 + 64 + 32; comparing the whole value catches an added bit as well as a missing
    // one.
    EXPECT_EQ(m.getCapabilities(), 224);
    EXPECT_TRUE(m.getChannels(DirectionInput).empty());
    EXPECT_TRUE(m.getChannels(DirectionOutput).empty());
    Parameter* p = m.getParameter(VorbelComment::CommentId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Comment: ");
    EXPECT_EQ(p->getType(), TypeString);
    EXPECT_EQ(p->getGuiKind(), GuiTextArea);
    EXPECT_TRUE(p->isExported());
    EXPECT_EQ(commentOf(m), "");
    std::vector<std::string> methods;
    m.getOSCMethods(methods);
    // The module's own method has to come last in the list.
    EXPECT_EQ(methods.back(), "comment_set");
    std::string help;
    EXPECT_TRUE(m.getOSCMethodHelp("comment_set", help));
    EXPECT_EQ(help, "Set the comment:\n[string]");
}

// The OSC thread only hands the text over; the GUI thread sets it when it
// applies the posted command.
TEST(VorbelCommentTest, CommentSetOverOSC) {
    // Fills in the text whatever the type, so a case can show that the type decides and not the
    // presence of a text.
    auto arg = [](OSCArgument::Type type, const char* text) {
        OSCArgument a;
        a.type = type;
        a.stringValue = text;
        return a;
    };
    struct Case {
        const char* address;
        std::vector<OSCArgument> arguments;
        const char* expected;
    };
    // Only the first argument counts, and it must be a string: a further Int32 does no harm, while
    // a leading Int32 or Float, or no argument, leaves the comment empty.
    const std::vector<Case> cases = {
        {"/vorbel/Comment_0/comment_set", {arg(OSCArgument::String, "abc")}, "abc"},
        {"/vorbel/Comment_0/comment_set", {arg(OSCArgument::String, "two\nlines"), arg(OSCArgument::Int32, "")},
         "two\nlines"},
        {"/vorbel/Comment_0/comment_set", {arg(OSCArgument::Int32, "x")}, ""},
        {"/vorbel/Comment_0/comment_set", {arg(OSCArgument::Float, "x")}, ""},
        {"/vorbel/Comment_0/comment_set", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VorbelComment m;
        ModuleHarness harness(m, 16);
        m.handleOSCMessage(c.address, c.arguments);
        EXPECT_EQ(commentOf(m), "");
        // Loops over a copy, so an event posted while a command runs cannot invalidate the
        // iteration.
        for (const InstanceEvent& e : std::vector<InstanceEvent>(harness.context().events))
            if (e.kind == ModuleCommand)
                m.executeCommand(e.payload.texts.first, e.payload.texts.second);
        EXPECT_EQ(commentOf(m), c.expected);
    }
}

} // namespace vorbel_comment_test
} // namespace kestro
