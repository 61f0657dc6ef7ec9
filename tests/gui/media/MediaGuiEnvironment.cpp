// wxWidgets started once for the media window test program.

#include "tests/gui/controls/GuiTestSupport.h"

namespace kestro::test::media_gui_environment {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new gui_support::WxEnvironment);

} // namespace kestro::test::media_gui_environment
