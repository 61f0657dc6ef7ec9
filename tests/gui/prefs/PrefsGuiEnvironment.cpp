// wxWidgets started once for the preferences test program.

#include "tests/gui/controls/GuiTestSupport.h"

namespace kestro::test::prefs_gui_environment {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new gui_support::WxEnvironment);

} // namespace kestro::test::prefs_gui_environment
