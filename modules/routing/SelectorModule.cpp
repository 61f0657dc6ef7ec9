/*
 * Declares the interpolation choice shared by the selectors, keeps its latest value in
 * interpolation_ for their processing, and builds their type ids.
 */
#include "modules/routing/SelectorModule.h"

namespace kestro {

namespace {
namespace selector_module {
// The order must match the Interpolation enum, as the choice's index is used as its value.
constexpr const char* kInterpolations[] = {"Pan", "Linear"};
} // namespace selector_module
} // namespace

SelectorModule::SelectorModule(const ModuleShape& shape, std::uint32_t count, bool stereo)
    : KitModule(shape), count_(count), stereo_(stereo) {
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = selector_module::kInterpolations});
}

void SelectorModule::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == InterpolationId || id == ParamAllChanged)
        interpolation_ = value<std::int32_t>(InterpolationId, Pan);
}

std::string SelectorModule::typeIdFor(const char* name, std::uint32_t count, bool stereo) {
    const std::string base = std::string("com.kestro.") + name;
    // Four mono outputs of OutputSelector end in OutputSelector_4, and eight stereo ones in
    // OutputSelectorS_8.
    if (!stereo && count == 8)
        return base;
    return base + (stereo ? "S_" : "_") + std::to_string(count);
}

} // namespace kestro
