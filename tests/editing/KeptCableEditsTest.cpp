// Edits of placeholders wired by their discrete ports. The 32-bit build has
// no such ports: the placeholders keep the cables, and a cut, a delete or a
// group made of them must give them back with the undo, as the 64-bit build
// gives its cables back.

#include "tests/editing/EditingFixture.h"

#include <string>

namespace kestro::test {

namespace kept_cable_edits_test {

// The Link lines of the layout's text.
std::size_t cableLines(const std::string& text, const std::string& part = "") {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find("<Link ") != std::string::npos && line.find(part) != std::string::npos;
    return n;
}

constexpr char kDiscrete[] = "producerChannel=\"1\" listenerId=\"UID_202\" listenerChannel=\"1\"";

class KeptCableEdits : public EditingTest {
protected:
    void SetUp() override {
        open(dataFile("discrete-wired.vorbel"));
        instance().layoutModified = 0;
    }
};

TEST_F(KeptCableEdits, UndoGivesTheCablesBack) {
    const struct {
        const char* name;
        const char* setup;
        const char* command;
    } cases[] = {
        {"delete listener", "select UID_202", "delete"},
        {"delete producer", "select UID_201", "delete"},
        {"delete both", "select UID_201 UID_202", "delete"},
        {"cut both", "select UID_201 UID_202", "cut"},
        {"group both", "select UID_201 UID_202", "group name=Both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(dataFile("discrete-wired.vorbel"));
        run(c.setup);
        const std::string before = text();
        ASSERT_EQ(cableLines(before), 2u);
        const std::size_t position = history().position();
        run(c.command);
        while (history().position() > position)
            ASSERT_TRUE(history().undo());
        EXPECT_EQ(textDifference(text(), before), "");
    }
}

// A group made of both keeps their cable inside; a copy pasted beside them
// takes no cable from the originals, where the 64-bit build's copy of
// modules without their cables has none either.
TEST_F(KeptCableEdits, AGroupKeepsTheCableAndAPastedCopyTakesNone) {
    run("select UID_201 UID_202\ngroup name=Both");
    EXPECT_EQ(cableLines(text(), kDiscrete), 1u);
    open(dataFile("discrete-wired.vorbel"));
    run("select UID_202\ncopy\npaste");
    EXPECT_EQ(cableLines(text()), 2u);
}

} // namespace kept_cable_edits_test

} // namespace kestro::test
