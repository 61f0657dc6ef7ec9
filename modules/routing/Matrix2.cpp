/*
 * Holds the state an N x N matrix module builds on: one atomic routing value per cross point, read
 * from its parameter, and the custom names of the ports. Names arrive through module commands or
 * from saved attributes, live in two maps keyed by zero-based index, and are copied from there
 * onto the port lists. An OSC rename is turned into the same module command. namesLoaded guards
 * the attribute read, so the maps are filled once and again after a preset recall.
 */
#include "modules/routing/Matrix2.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/parameters/Parameter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestro {

namespace {
namespace matrix2 {

// The port index follows the prefix in the command name itself, as in MATRIX_setInputName_3; the
// new name is the argument.
constexpr char kSetInput[] = "MATRIX_setInputName_";
constexpr char kSetOutput[] = "MATRIX_setOutputName_";
enum HandledMethod : std::int32_t { InputName, OutputName };
constexpr OSCHandledMethod kHandled[] = {
    {.name = "input_name_set", .help = "Set the name for an input:\n input number: [int] name: [string]",
     .id = InputName},
    {.name = "output_name_set", .help = "Set the name for an output:\n output number: [int] name: [string]",
     .id = OutputName},
};

std::string formatted(const char* format, std::int32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// strtol-style: optional sign, leading digits, nothing read gives 0.
std::int32_t commandIndex(const std::string& name, std::size_t from) {
    const long v = std::strtol(name.c_str() + from, nullptr, 10);
    // Where long has 64 bits, a number outside the 32-bit range becomes -1, which setIOName()
    // rejects. The lower bound is written as a subtraction because 2147483648 does not fit a
    // 32-bit long.
    if (v < -2147483647L - 1 || v > 2147483647L)
        return -1;
    return static_cast<std::int32_t>(v);
}

} // namespace matrix2
} // namespace

Matrix2::Matrix2(const ModuleShape& shape, std::int32_t count, bool isStereo)
    : KitModule(shape.withHandledOSCMethods(matrix2::kHandled)), matrixSize(count), crossPointCount(count * count),
      stereo(isStereo),
      routingMatrix(new RelaxedAtomic<std::int32_t>[static_cast<std::size_t>(count * count)]) {
    for (std::int32_t in = 0; in < count; ++in)
        for (std::int32_t out = 0; out < count; ++out) {
            char name[48];
            std::snprintf(name, sizeof name, " In %d Out %d", in + 1, out + 1);
            // Ids run row by row, with the input as the row. For a count of 4, in 1 and out 2 give
            // id 6, labelled In 2 Out 3.
            declare(in * count + out, FlagDecl{.name = name});
        }
}

void Matrix2::clearRouting() {
    for (std::int32_t k = 0; k < crossPointCount; ++k)
        routingMatrix[static_cast<std::size_t>(k)] = 0;
}

void Matrix2::initDSP() { clearRouting(); }

// The range check lets parameterChanged() pass on any id. A derived matrix may number its own
// options from crossPointCount up, as MIDIMatrix2 does, and those are ignored here.
void Matrix2::readCrossPoint(std::int32_t id) {
    if (id >= 0 && id < crossPointCount)
        setRouteValue(id, value<std::int32_t>(id, 0));
}

void Matrix2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        for (std::int32_t k = 0; k < crossPointCount; ++k)
            readCrossPoint(k);
    } else {
        readCrossPoint(id);
    }
}

// --- names (GUI thread) ---------------------------------------------------------------------

void Matrix2::updateChannelNames() {
    KitModule::updateChannelNames();
    // Writes default names only. The loop counts sample inputs, so with none the names from
    // KitModule stay.
    for (std::uint32_t i = 0; i < sampleInCount && i < inputs.size(); ++i) {
        inputs[i].name = matrix2::formatted("Input %d", static_cast<std::int32_t>(i + 1));
        if (i < outputs.size())
            outputs[i].name = matrix2::formatted("Output %d", static_cast<std::int32_t>(i + 1));
    }
}

void Matrix2::applyIOName(std::int32_t index, bool input, const std::string& name) {
    std::vector<ChannelInfo>& ports = input ? inputs : outputs;
    if (index < 0)
        return;
    const std::size_t i = static_cast<std::size_t>(index);
    if (!stereo) {
        if (i < ports.size())
            ports[i].name = name;
        return;
    }
    // A stereo index names a pair, so index 1 covers ports 2 and 3. The pair is left alone unless
    // both ports exist.
    if (2 * i + 1 < ports.size()) {
        ports[2 * i].name = name + " Left";
        ports[2 * i + 1].name = name + " Right";
    }
}

void Matrix2::applyAllNames() {
    for (const auto& [index, name] : inputNames)
        applyIOName(index, true, name);
    for (const auto& [index, name] : outputNames)
        applyIOName(index, false, name);
}

void Matrix2::setIOName(std::int32_t index, bool input, const std::string& name) {
    if (index < 0 || index >= matrixSize)
        return;
    // Read the saved names first, so a later lookup does not drop this one.
    if (!namesLoaded)
        loadNames();
    (input ? inputNames : outputNames)[index] = name;
    applyIOName(index, input, name);
}

// Loads the saved names on first use. When there is no custom name the result is false and the
// caller's string is not touched.
bool Matrix2::findCustomIOName(std::int32_t index, bool input, std::string& name) {
    if (!namesLoaded)
        loadNames();
    const auto& names = input ? inputNames : outputNames;
    const auto it = names.find(index);
    if (it == names.end())
        return false;
    name = it->second;
    return true;
}

// Puts the custom names from the maps back onto the ports.
void Matrix2::dspInfoChanged() { applyAllNames(); }

// Writes each custom name under the key that loadNames() reads back, such as InputIOName3. Ports
// without a custom name write nothing.
void Matrix2::preSave() {
    Vorbel::preSave();
    for (const auto& [index, name] : inputNames)
        setAttribute(matrix2::formatted("InputIOName%d", index), name);
    for (const auto& [index, name] : outputNames)
        setAttribute(matrix2::formatted("OutputIOName%d", index), name);
}

void Matrix2::postLoad() {
    Vorbel::postLoad();
    loadNames();
}

void Matrix2::loadNames() {
    if (namesLoaded)
        return;
    inputNames.clear();
    outputNames.clear();
    // Defaults go on first and saved names over them, so a port without an attribute does not keep
    // the name it had before.
    updateChannelNames();
    for (std::int32_t i = 0; i < matrixSize; ++i) {
        const std::string inKey = matrix2::formatted("InputIOName%d", i);
        if (hasAttribute(inKey)) {
            inputNames[i] = getAttribute(inKey);
            applyIOName(i, true, inputNames[i]);
        }
        const std::string outKey = matrix2::formatted("OutputIOName%d", i);
        if (hasAttribute(outKey)) {
            outputNames[i] = getAttribute(outKey);
            applyIOName(i, false, outputNames[i]);
        }
    }
    namesLoaded = true;
}

void Matrix2::updateCurrentPreset() {
    // Copies the names into the attributes before the base class updates the preset, so that
    // renames made since the last save are there by then.
    preSave();
    Vorbel::updateCurrentPreset();
}

void Matrix2::recallPreset(std::uint32_t index) {
    Vorbel::recallPreset(index);
    // Without this reset loadNames() would return at once and the names from before the recall
    // would stay.
    namesLoaded = false;
    loadNames();
    postModuleCommand(kRefreshCommand);
}

// --- commands and OSC -------------------------------------------------------------------------

bool Matrix2::executeCommand(const std::string& name, const std::string& argument) {
    // The base class sees every command first, but its answer is returned only when neither name
    // prefix matches.
    const bool handled = Vorbel::executeCommand(name, argument);
    const std::size_t inLength = std::strlen(matrix2::kSetInput);
    const std::size_t outLength = std::strlen(matrix2::kSetOutput);
    if (name.size() >= inLength && name.compare(0, inLength, matrix2::kSetInput) == 0) {
        setIOName(matrix2::commandIndex(name, inLength), true, argument);
        return true;
    }
    if (name.size() >= outLength && name.compare(0, outLength, matrix2::kSetOutput) == 0) {
        setIOName(matrix2::commandIndex(name, outLength), false, argument);
        return true;
    }
    return handled;
}

// Both handled methods rename a port.
void Matrix2::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    // Takes exactly an integer and a string, in that order; other argument lists are ignored.
    if (arguments.size() != 2 || arguments[0].type != OSCArgument::Int32 || arguments[1].type != OSCArgument::String)
        return;
    const std::int32_t index = arguments[0].intValue;
    if (index < 0 || index >= matrixSize)
        return;
    // The rename is posted as a module command, not applied here. Its text must begin with the
    // prefixes that executeCommand() compares against, so the two have to change together.
    InstanceEvent rename{};
    rename.setUID(getUID());
    rename.setTexts(
        matrix2::formatted(id == matrix2::InputName ? "MATRIX_setInputName_%d" : "MATRIX_setOutputName_%d", index),
        arguments[1].stringValue);
    postInstanceEvent(ModuleCommand, &rename);
    // Posted after the rename, so that the refresh follows the change it is meant to show.
    InstanceEvent refresh{};
    refresh.setUID(getUID());
    refresh.setTexts(kRefreshCommand, "");
    postInstanceEvent(ModuleCommand, &refresh);
}

} // namespace kestro
