/*
 * Mirrors the declared crossfade choice into law_, which starts at 0 and is read again when its
 * own id or ParamAllChanged arrives.
 */
#include "modules/routing/FadeLawModule.h"

#include "modules/routing/CrossfadeLaw.h"

namespace kestro {

FadeLawModule::FadeLawModule(const ModuleShape& shape) : KitModule(shape) {
    declare(TypeId, ChoiceDecl{.name = "Crossfade Type", .choices = crossfade::kLawNames});
}

void FadeLawModule::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == TypeId || id == ParamAllChanged)
        law_ = value<std::int32_t>(TypeId, 0);
}

} // namespace kestro
