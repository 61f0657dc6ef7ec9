/*
 * Selects the base class's one-input form through its tag.
 */
#include "modules/routing/MIDISwitcher.h"

namespace kestro {

MIDISwitcher::MIDISwitcher() : MIDISwitcher2(SingleInput{}) {}

} // namespace kestro
