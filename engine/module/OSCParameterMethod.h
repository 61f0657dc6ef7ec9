#pragma once

#include "engine/osc/OSCCallback.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestro {

class ParameterSource;

// A module's own OSC method that sets one of its parameters from the first
// argument of the message and propagates the change. A module lists its
// methods in a table, for example
//
//   constexpr OSCParameterMethod kMethods[] = {
//       {.name = "min_set", .help = "Set the min value:\n[int]", .parameterId = MinValueId},
//   };
//
// and KitModule lists, documents and dispatches them after the methods
// every module has.
struct OSCParameterMethod {
    // Bits of `accepts`, one per argument type.
    enum Accepts : std::uint32_t { AcceptInt = 1, AcceptFloat = 2, AcceptString = 4 };

    const char* name = "";
    const char* help = "";
    std::int32_t parameterId = 0;
    std::uint32_t accepts = AcceptInt;
    // For int arguments: a value it refuses is ignored. Null accepts every int.
    bool (*validInt)(std::int32_t) = nullptr;
};

// What follows the last '/' of an OSC address; the whole address without one.
std::string lastAddressPart(const std::string& address);

// Appends the names of the methods.
void listOSCMethods(std::span<const OSCParameterMethod> methods, std::vector<std::string>& names);
// The help of the method named `method`; false (help untouched) for none.
bool findOSCMethodHelp(std::span<const OSCParameterMethod> methods, const std::string& method, std::string& help);
// The method of that name, or null.
const OSCParameterMethod* findOSCMethod(std::span<const OSCParameterMethod> methods, const std::string& name);

// OSC receive thread. Sets the method's parameter from the first argument
// and propagates it (fireParameterUpdate, the owner included). A message
// without arguments, with a first argument of a type the method does not
// accept or with a refused int, or a parameter the owner lacks, changes
// nothing.
void applyOSCMethod(ParameterSource& owner, const OSCParameterMethod& method,
                    const std::vector<OSCArgument>& arguments);

// OSC receive thread. Sets text parameter id of owner to the path in the
// first argument and propagates it, when a remote sender may write there
// (acceptRemoteWritePath, which logs a refusal under the method's name).
// No argument, one that is not a string, or a parameter the owner lacks,
// changes nothing.
void applyOSCWritePath(ParameterSource& owner, std::int32_t id, const std::string& method,
                       const std::vector<OSCArgument>& arguments);

} // namespace kestro
