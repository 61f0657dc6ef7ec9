#include "modules/monitors/ValueDisplay.h"

#include "engine/parameters/Parameter.h"

namespace kestro {

ValueDisplay::ValueDisplay(const ModuleShape& shape, bool terminal, std::initializer_list<std::int32_t> withdrawn)
    : KitModule(shape), terminal_(terminal) {
    for (std::int32_t id : withdrawn)
        if (Parameter* p = getParameter(id))
            p->setExported(false);
}

ValueDisplay::~ValueDisplay() {
    if (terminal_)
        clock_.detach();
    idle_.leave(getContext());
}

void ValueDisplay::initDSP() {
    KitModule::initDSP();
    if (terminal_ && !clock_.attached())
        clock_.attach();
    idle_.follow(getContext());
}

void ValueDisplay::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    if (terminal_ && clock_.attached())
        clock_.beforeContextChange();
}

void ValueDisplay::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (terminal_ && clock_.attached())
        clock_.afterContextChange();
    idle_.follow(getContext());
}

void ValueDisplay::getOSCMethods(std::vector<std::string>&) {}

void ValueDisplay::process() {
    if (!terminal_)
        show();
}

void ValueDisplay::clockTick(std::uint64_t sampleTime, bool) {
    if (!terminal_ || getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount <= 0)
        return;
    gatherInputs(sampleTime, true);
    show();
}

// Renamed here on the main thread, straight away: the name is the module's
// and is what a layout saved next holds.
void ValueDisplay::onNonGuiIdle() {
    std::string name;
    if (takeName(name))
        applyName(name);
}

} // namespace kestro
