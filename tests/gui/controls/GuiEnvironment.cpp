// wxWidgets started once for the GUI test program.

#include "tests/gui/controls/GuiTestSupport.h"

namespace kestro::test::gui_environment {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new gui_support::WxEnvironment);

} // namespace kestro::test::gui_environment
