/*
 * Checks how XdgFolders derives the home, config and data folders from HOME, XDG_CONFIG_HOME,
 * XDG_DATA_HOME and the password database. Each test sets the variables through scoped objects and
 * then calls the static functions, so the answers must follow the environment as it is at the
 * call. The last test replaces the password entry through a hook, whose setting outlives the call
 * and has to be undone.
 */
#include "platform/folders/XdgFolders.h"
#include "tests/fixtures/ScopedEnv.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestro {
namespace xdg_folders_test {

TEST(XdgFolders, VariablesAreUsedOnlyWhenAbsolute) {
    struct Case {
        std::optional<std::string> home, config, data;
        std::string expectedConfig, expectedData;
    };
    // Unset, empty and relative values all fall back to a folder under home: with home /h,
    // relative/c gives /h/.config.
    const Case cases[] = {
        {"/h", "/c", "/d", "/c", "/d"},
        {"/h", std::nullopt, std::nullopt, "/h/.config", "/h/.local/share"},
        {"/h", "", "", "/h/.config", "/h/.local/share"},
        {"/h", "relative/c", "relative/d", "/h/.config", "/h/.local/share"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv home("HOME", c.home);
        test::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        test::ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(XdgFolders::home(), "/h");
        EXPECT_EQ(XdgFolders::configHome(), c.expectedConfig);
        EXPECT_EQ(XdgFolders::dataHome(), c.expectedData);
    }
}

TEST(XdgFolders, WithoutHomeVariableThePasswordDatabaseAnswers) {
    test::ScopedEnv home("HOME", std::nullopt);
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const std::string fromPasswd = XdgFolders::home();
    if (fromPasswd.empty())
        GTEST_SKIP() << "no password entry for this user";
    EXPECT_EQ(fromPasswd.front(), '/');
    EXPECT_EQ(XdgFolders::configHome(), fromPasswd + "/.config");
}

// The fallback as it runs for any user: one whose entry has a home, one
// without an entry, one whose entry is no absolute path.
TEST(XdgFolders, WithoutHomeVariableThePasswordEntryStandsIn) {
    struct Case {
        std::optional<std::string> homeVariable;
        std::string entry, expectedHome, expectedConfig, expectedData;
    };
    // The last two rows leave no usable home, so config and data must be empty too instead of
    // turning into /.config at the root.
    const Case cases[] = {
        {std::nullopt, "/from/passwd", "/from/passwd", "/from/passwd/.config", "/from/passwd/.local/share"},
        {"relative", "/from/passwd", "/from/passwd", "/from/passwd/.config", "/from/passwd/.local/share"},
        {std::nullopt, "", "", "", ""},
        {"", "relative", "", "", ""},
    };
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE("entry '" + c.entry + "'");
        test::ScopedEnv home("HOME", c.homeVariable);
        XdgFolders::setPasswordHomeForTests(c.entry);
        EXPECT_EQ(XdgFolders::home(), c.expectedHome);
        EXPECT_EQ(XdgFolders::configHome(), c.expectedConfig);
        EXPECT_EQ(XdgFolders::dataHome(), c.expectedData);
    }
    // Later tests in the process would otherwise still see the last row's entry. The checks above
    // are EXPECTs, which do not leave the test, so this line is reached after a failed row too.
    XdgFolders::setPasswordHomeForTests(std::nullopt);
}

} // namespace xdg_folders_test
} // namespace kestro
