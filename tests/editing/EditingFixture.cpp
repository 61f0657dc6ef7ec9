/*
 * Keeps one headless session alive for the whole test process and lets tests open a layout in it,
 * edit it by script lines and compare the result as text. Opening builds a script runner that
 * writes to a shared stream, so it has to succeed before any lines are run. The current text comes
 * from saving the layout and reading the file back with its link lines sorted, so two states can
 * be compared whatever order their links were remade in.
 */
#include "tests/editing/EditingFixture.h"

#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/ParameterPool.h"
#include "modules/registerModuleMakers.h"
#include "tests/fixtures/TestPaths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace kestro::test {

namespace editing_fixture {

std::unique_ptr<HeadlessSession> theSession;

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The real module classes, as vorbelctl has them.
        registerModuleMakers();
        theSession = std::make_unique<HeadlessSession>();
    }
    void TearDown() override { theSession.reset(); }
};

// The initializer runs before main, so the environment is known before the tests start. googletest
// takes ownership of the object and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

// 0: other, 1: a cable, 2: a parameter, sync or feedback link.
int runKind(const std::string& line) {
    const auto start = line.find_first_not_of('\t');
    if (start == std::string::npos)
        return 0;
    const std::string rest = line.substr(start);
    if (rest.rfind("<Link ", 0) == 0)
        return 1;
    // These three count as one kind, so a run that mixes them is sorted as a whole.
    if (rest.rfind("<ParameterLink ", 0) == 0 || rest.rfind("<SyncLink ", 0) == 0 ||
        rest.rfind("<MIDIFeedback ", 0) == 0)
        return 2;
    return 0;
}

} // namespace editing_fixture

std::string canonicalLayout(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    // A last line without a newline gets one, otherwise sorting could move it up and join it to
    // the next line.
    if (!line.empty())
        lines.push_back(line + "\n");
    for (std::size_t i = 0; i < lines.size();) {
        const int kind = editing_fixture::runKind(lines[i]);
        std::size_t end = i + 1;
        // Line kinds 0, 1, 1, 2 give the ranges [0,1), [1,3) and [3,4). Only neighbours of the
        // same kind are sorted, so no link moves past a line of another kind.
        while (end < lines.size() && kind != 0 && editing_fixture::runKind(lines[end]) == kind)
            ++end;
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

std::string textDifference(const std::string& a, const std::string& b) {
    if (a == b)
        return "";
    std::size_t line = 1, start = 0;
    // For "a\nb\n" and "a\nc\n" the scan passes the first newline, setting line to 2 and start to
    // 2, then stops at b against c.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i)
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    auto lineAt = [start](const std::string& text) {
        const auto end = text.find('\n', start);
        // A text that stops where the other goes on has no line at start. Without a closing
        // newline the count is huge and substr cuts it to the rest.
        return start >= text.size() ? std::string("(end)") : text.substr(start, end - start);
    };
    return "line " + std::to_string(line) + ": " + lineAt(a) + " | " + lineAt(b);
}

HeadlessSession& editingSession() { return *editing_fixture::theSession; }

std::string EditingTest::richLayout() { return dataFile("rich.vorbel"); }

std::string EditingTest::dataFile(const std::string& name) {
    return vorbel::test::besideTestProgram(VORBEL_EDITING_DATA) + "/" + name;
}

CommandHistory& EditingTest::history() {
    return *dynamic_cast<CommandHistory*>(instance().getCommandProcessor());
}

bool EditingTest::linkByUID(const char* producer, std::int32_t p, const char* listener, std::int32_t l) {
    Vorbel* from = findVorbelByUID(producer);
    Vorbel* to = findVorbelByUID(listener);
    return from && to &&
           ParameterPool::instance().linkParameters(from->getParameter(p), to->getParameter(l), nullptr, true);
}

void EditingTest::open(const std::string& path) {
    script.reset();
    ASSERT_TRUE(document().openDocument(path, "")) << path;
    instance().layoutModified = 0;
    out.str("");
    script = std::make_unique<EditScript>(instance(), document(), history(), out);
}

std::string EditingTest::run(const std::string& lines) {
    // The stream gathers output since the layout was opened, so only what this call adds is
    // returned.
    const auto start = out.str().size();
    EXPECT_TRUE(script->run(lines)) << script->error();
    return out.str().substr(start);
}

std::string EditingTest::text() {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/editing-now.vorbel";
    // The count is put back after the save, so taking the text leaves it as it was.
    const int modified = instance().layoutModified;
    EXPECT_TRUE(document().saveDocument(path, nullptr, false, false, false, true));
    instance().layoutModified = modified;
    std::ifstream in(path, std::ios::binary);
    return canonicalLayout(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace kestro::test
