/*
 * Runs a value display's block work and renames the module from the main thread. A block reaches
 * show by one of two ways, process for the pass-through variant or clockTick for the Terminal one,
 * and terminal_ keeps each variant to its own. The idle callback then asks takeName for a name and
 * applies it only if the value changed.
 */
#include "modules/monitors/ValueDisplay.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"

namespace kestro {

ValueDisplay::ValueDisplay(const ModuleShape& shape, bool terminal, std::initializer_list<std::int32_t> withdrawn)
    : KitModule(shape), terminal_(terminal), registration_(*this, *this, this, terminal) {
    for (std::int32_t id : withdrawn)
        if (Parameter* p = getParameter(id))
            p->setExported(false);
}

ValueDisplay::~ValueDisplay() { registration_.detach(); }

void ValueDisplay::initDSP() {
    KitModule::initDSP();
    registration_.attach();
}

void ValueDisplay::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    registration_.beforeContextChange();
}

void ValueDisplay::dspInfoChanged() {
    KitModule::dspInfoChanged();
    registration_.afterContextChange();
}

bool ValueDisplay::takeNumberName(LatestValue<double>& latest, std::string& name) {
    double value = 0.0;
    if (!latest.take(value))
        return false;
    KDoubleToString(name, false, value);
    return true;
}

// Leaves the list as it came, adding no methods.
void ValueDisplay::getOSCMethods(std::vector<std::string>&) {}

void ValueDisplay::process() {
    if (!terminal_)
        show();
}

void ValueDisplay::clockTick(std::uint64_t sampleTime, bool) {
    if (!terminal_ || getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount <= 0)
        return;
    // Nothing pulls a Terminal variant, so it has to fetch its inputs itself before show reads
    // them.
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
