#include "plugin/app/VorbelApp.h"

#include "modules/registerModuleMakers.h"

namespace kestro {

VorbelApp::VorbelApp() = default;
VorbelApp::~VorbelApp() = default;

bool VorbelApp::OnInit()
{
    // Before the Factory is first asked for a module: the module library is
    // static, so its families bind their classes only when called.
    registerModuleMakers();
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
