#include "plugin/app/VorbelApp.h"

namespace kestro {

VorbelApp::VorbelApp() = default;
VorbelApp::~VorbelApp() = default;

bool VorbelApp::OnInit()
{
    return true;
}

int VorbelApp::OnExit()
{
    return 0;
}

VorbelApp* createVorbelApp()
{
    return new VorbelApp();
}

} // namespace kestro
