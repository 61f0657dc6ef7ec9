#include "tests/persistence/LayoutFixture.h"

#include "engine/parameters/VirtualParameter.h"

namespace kestro::test {
namespace layout_reader_exports_test {

// Top UID_500 holds the Gain UID_501 and the group UID_600, which holds the
// Gain UID_601 and the group UID_700 with the Gain UID_701; `exports` goes
// into UID_600.
std::string layout(const std::string& exports) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"1\">\n"
           "\t<VorbelGroup id=\"UID_500\" displayName=\"Top\">\n"
           "\t\t<Vorbel id=\"UID_501\" type=\"com.kestro.Gain\" displayName=\"Outside\"/>\n"
           "\t\t<VorbelGroup id=\"UID_600\" displayName=\"Inner\">\n"
           "\t\t\t<Vorbel id=\"UID_601\" type=\"com.kestro.Gain\" displayName=\"In\"/>\n"
           "\t\t\t<VorbelGroup id=\"UID_700\" displayName=\"Deeper\">\n"
           "\t\t\t\t<Vorbel id=\"UID_701\" type=\"com.kestro.Gain\" displayName=\"Deep\"/>\n"
           "\t\t\t</VorbelGroup>\n" +
           exports +
           "\t\t</VorbelGroup>\n"
           "\t</VorbelGroup>\n</BoardLayout>\n";
}

std::string exported(const char* id, const char* source, const char* param) {
    return std::string("\t\t\t<VirtualParameter id=\"") + id + "\" source=\"" + source + "\" param=\"" + param +
           "\" displayName=\"X\"/>\n";
}

class LayoutReaderExportsTest : public LayoutFixture {
protected:
    VorbelGroup* inner() const { return dynamic_cast<VorbelGroup*>(top->findChild("UID_600")); }
};

// A group exports parameters of its own modules only. A proxy of a module
// elsewhere stayed behind when that module went, and the next reading of it
// called into freed memory.
TEST_F(LayoutReaderExportsTest, AnExportOfAModuleOutsideTheGroupIsLeftOut) {
    struct Case {
        const char* what;
        const char* source;
    };
    const Case cases[] = {
        {"a module of the enclosing group", "UID_501"},
        {"the group itself", "UID_600"},
        {"a module of a nested group", "UID_701"},
    };
    for (const Case& c : cases) {
        log.clear();
        std::size_t problems = 0;
        top = loadText(layout(exported("0", "UID_601", "0") + exported("1", c.source, "0")), &problems);
        ASSERT_NE(top, nullptr) << c.what;
        ASSERT_NE(inner(), nullptr) << c.what;
        EXPECT_EQ(problems, 1u) << c.what;
        EXPECT_TRUE(log.mentions("exported parameter 1 of UID_600 names " + std::string(c.source) +
                           ", which is not in the group: left out"))
            << c.what << ": " << ::testing::PrintToString(log.messages());
        auto* own = dynamic_cast<VirtualParameter*>(inner()->getParameter(0));
        ASSERT_NE(own, nullptr) << c.what;
        EXPECT_EQ(own->getTarget(), inner()->findChild("UID_601")->getParameter(0)) << c.what;
        ASSERT_EQ(inner()->getParameter(1), nullptr) << c.what;

        // The module going and the layout closing touch nothing freed.
        top->removeChild("UID_501", true, true).reset();
        top.reset();
    }
}

// A layout read while another is open (an import, a group from the library)
// cannot export a parameter of the open one's modules.
TEST_F(LayoutReaderExportsTest, AnExportOfAModuleOfAnotherLayoutIsLeftOut) {
    std::unique_ptr<VorbelGroup> open = newTop();
    Vorbel* elsewhere = add(*open, "com.kestro.Gain", "Elsewhere");
    ASSERT_NE(elsewhere, nullptr);
    const std::string uid = elsewhere->getUID();

    top = loadText(layout(exported("3", uid.c_str(), "0")));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(inner(), nullptr);
    EXPECT_TRUE(log.mentions("exported parameter 3 of UID_600 names " + uid + ", which is not in the group: left out"));
    ASSERT_EQ(inner()->getParameter(3), nullptr);
    open.reset();
    top.reset();
}

// What a save writes reads back: exports of the group's modules and of its
// nested groups' exports.
TEST_F(LayoutReaderExportsTest, ExportsOfTheGroupsOwnModulesAndGroupsAreRead) {
    const std::string deeper = "\t\t\t<VirtualParameter id=\"4\" source=\"UID_701\" param=\"0\" displayName=\"D\"/>\n";
    std::string text = layout(exported("0", "UID_601", "3") + exported("2", "UID_700", "4"));
    text.insert(text.find("\t\t\t</VorbelGroup>"), "\t" + deeper);
    std::size_t problems = 0;
    top = loadText(text, &problems);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(problems, 0u) << ::testing::PrintToString(log.messages());
    auto* deep = dynamic_cast<VorbelGroup*>(inner()->findChild("UID_700"));
    ASSERT_NE(deep, nullptr);
    auto* first = dynamic_cast<VirtualParameter*>(inner()->getParameter(0));
    auto* chained = dynamic_cast<VirtualParameter*>(inner()->getParameter(2));
    ASSERT_TRUE(first && chained);
    EXPECT_EQ(first->getTarget(), inner()->findChild("UID_601")->getParameter(3));
    EXPECT_EQ(chained->getTarget(), deep->getParameter(4));
}

} // namespace layout_reader_exports_test
} // namespace kestro::test
