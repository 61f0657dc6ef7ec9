#pragma once

#include "engine/module/OSCHandledMethod.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/module/PortCounts.h"

#include <cstdint>
#include <span>

namespace kestro {

// What a module type is, declared once by named fields and handed to
// KitModule's constructor, for example
//
//   constexpr const char* kGateNames[] = {"Gate Input", "Retrigger Input"};
//   KitModule({.typeId = "com.kestro.ADSREnvelope", .typeName = "ADSR",
//              .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode,
//              .inputNames = kGateNames})
//
// The name lists and the OSC table must outlive the module: keep them in
// static storage (constexpr arrays).
struct ModuleShape {
    const char* typeId = "";
    const char* typeName = "";
    PortCounts ports;
    // Capability bits added to, then removed from, the default set.
    std::int32_t capabilitiesOn = 0;
    std::int32_t capabilitiesOff = 0;
    std::int32_t guiState = 0;  // 0 module window, 1 own editor, 2 no window
    // Port names by index within the direction; a null entry, or a port
    // beyond the list, keeps the default name.
    std::span<const char* const> inputNames = {};
    std::span<const char* const> outputNames = {};
    // The module's own OSC methods, after the ones every module has.
    std::span<const OSCParameterMethod> oscMethods = {};
    // Its methods that the module handles itself (handleOSCMethod), listed
    // after oscMethods.
    std::span<const OSCHandledMethod> handledOSCMethods = {};
    // Twins (TwinModule): the discrete variant's type identifier. That
    // variant has the sample ports as discrete ones, and computes one sample
    // at a time only with discreteSampleMode.
    const char* discreteTypeId = "";
    bool discreteSampleMode = false;

    // The same shape with these handled methods: for a base class that
    // takes its subclass's shape and adds its own methods.
    ModuleShape withHandledOSCMethods(std::span<const OSCHandledMethod> methods) const {
        ModuleShape shape = *this;
        shape.handledOSCMethods = methods;
        return shape;
    }
};

} // namespace kestro
