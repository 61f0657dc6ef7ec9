/*
 * Checks that showing a message passes it to the installed box, and that errors are logged first.
 * The recording box notes how many log lines exist when it is called, which makes the order
 * visible afterwards. The last test uses the box that applies when none is installed.
 */
#include "engine/files/HeadlessMessageBox.h"
#include "engine/files/MessageBox.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace message_box_test {

// Records each box together with the log lines written before it showed.
class RecordingBox : public MessageBox {
public:
    explicit RecordingBox(const test::LogCapture& log) : log_(log) {}
    void show(const std::string& caption, const std::string& text, int kind) override {
        shown.push_back({caption, text, kind, log_.entries().size()});
    }
    struct Shown { std::string caption, text; int kind; std::size_t linesBefore; };
    std::vector<Shown> shown;

private:
    const test::LogCapture& log_;
};

class ShowMessageTest : public ::testing::Test {
protected:
    void SetUp() override { setMessageBox(&box); }
    // The box is a member, so it must be uninstalled before the fixture destroys it.
    void TearDown() override { setMessageBox(nullptr); }
    // Declared before the box, which keeps a reference to it and must be destroyed first.
    test::LogCapture log;
    RecordingBox box{log};
};

TEST_F(ShowMessageTest, ErrorsAreLoggedBeforeTheBoxOthersNot) {
    struct Case { int kind; std::size_t lines; };
    // Kind 5 is neither constant; it reaches the box unchanged and is not logged.
    const Case cases[] = {{kMessageError, 1}, {kMessageInformation, 0}, {5, 0}};
    for (const auto& c : cases) {
        log.clear();
        box.shown.clear();
        showMessage("Circular link detected\nWill not link parameters", c.kind);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, "Kestro Vorbel Plugin");
        EXPECT_EQ(box.shown[0].text, "Circular link detected\nWill not link parameters");
        EXPECT_EQ(box.shown[0].kind, c.kind);
        // Together with the total below, this shows that the error line came before the box and
        // nothing followed it.
        EXPECT_EQ(box.shown[0].linesBefore, c.lines) << c.kind;
        EXPECT_EQ(log.entries().size(), c.lines) << c.kind;
        EXPECT_EQ(log.containsError("Circular link detected\nWill not link parameters"),
                  c.kind == kMessageError);
    }
}

TEST(ShowMessage, HeadlessBoxLogsAndReturns) {
    test::LogCapture log;
    showMessage("Already linked", kMessageError);
    showMessage("Saved", kMessageInformation);
    // An error leaves two traces: the logged error itself and the line the headless box writes.
    EXPECT_TRUE(log.containsError("Already linked"));
    EXPECT_TRUE(log.contains("Kestro Vorbel Plugin (error): Already linked"));
    EXPECT_TRUE(log.contains("Kestro Vorbel Plugin (information): Saved"));
}

} // namespace message_box_test
} // namespace kestro
