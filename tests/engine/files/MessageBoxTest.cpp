#include "engine/files/MessageBox.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

class RecordingPresenter : public MessagePresenter {
public:
    RecordingPresenter() { install(this); }
    ~RecordingPresenter() override { install(nullptr); }
    void present(const std::string& text, int kind) override { shown.emplace_back(text, kind); }
    std::vector<std::pair<std::string, int>> shown;
};

TEST(ShowMessage, ErrorsAreLoggedBeforeThePresenterShowsThem) {
    test::LogCapture log;
    RecordingPresenter presenter;
    showMessage("Disk full", MessageError);
    showMessage("Done", MessageInformation);
    EXPECT_TRUE(log.containsError("Disk full"));
    EXPECT_FALSE(log.contains("Done"));
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0], std::make_pair(std::string("Disk full"), 0));
    EXPECT_EQ(presenter.shown[1], std::make_pair(std::string("Done"), 1));
}

TEST(ShowMessage, HeadlessPresenterLogsEveryKindOnce) {
    test::LogCapture log;
    showMessage("Disk full", MessageError);
    showMessage("Done", MessageInformation);
    EXPECT_EQ(log.count("Disk full"), 1u);
    EXPECT_TRUE(log.contains("Message: Done"));
}

} // namespace
} // namespace kestro
