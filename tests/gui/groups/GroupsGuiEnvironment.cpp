// wxWidgets and the module classes, once for the group windows' program;
// every test keeps its settings and groups in a home of its own.

#include "modules/registerModuleMakers.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestro::test::groups_gui_environment {

class ModulesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The toolkit's settings of the program, away from the user's.
        const std::string home = std::filesystem::temp_directory_path() / ("vorbel-groups-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        registerModuleMakers();
    }
};

::testing::Environment* const modules = ::testing::AddGlobalTestEnvironment(new ModulesEnvironment);
::testing::Environment* const toolkit = ::testing::AddGlobalTestEnvironment(new gui_support::WxEnvironment);

} // namespace kestro::test::groups_gui_environment
