// The formula's program belongs to the formula library; this module only
// holds compiled records (LoadedFormula) and hands them to the render thread
// through a FormulaHandover, so the render thread reads one complete record
// per block (per sample in the one-sample form) and never frees one.
//
// The recursive variants keep the last four values of each input and of the
// result; the library calls prevX... back through the module's function
// table with the module as user pointer.

#include "modules/maths/VorbelFunction.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/module/OSCParameterMethod.h"
#include "engine/parameters/Parameter.h"
#include "modules/maths/IntegerConversion.h"
#include "platform/formulc/FormulcLibrary.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestro {

namespace {
namespace function_module {

using formulc::FormulcLibrary;

constexpr const char* kInputNames[] = {"Variable x input", "Variable y input", "Variable z input"};
constexpr const char* kOutputNames[] = {"Function Output"};
constexpr const char* kSetFunction = "VF_setFunction";
constexpr const char* kSetFunctionText = "VF_setFunctionText";
constexpr OSCHandledMethod kHandled[] = {
    {.name = "function_set", .help = "Set the function:\n[string]"},
};
// Below this block size the array form does not pay.
constexpr std::int32_t kArrayMinimum = 8;

// Registered for all seven names and kept for prevX to prevR in the plain variants. Evaluation
// looks the functions up in each module's own functionTable_.
double zero(double) { return 0.0; }
// Adding 0.5 before floor sends halves upwards: -2.5 becomes floor(-2.0) = -2, where std::round
// would give -3.
double roundHalfUp(double v) { return static_cast<double>(saturatedInt64(std::floor(v + 0.5))); }
double truncate32(double v) { return static_cast<double>(saturatedInt32(v)); }
double log10Of(double v) { return std::log10(v); }

// The four history functions must stay first, because registration tests f <= PrevR, and
// kFunctionNames must keep the same order.
enum ModuleFunction { PrevX, PrevY, PrevZ, PrevR, Round, Trunc, Log10, ModuleFunctionCount };
constexpr const char* kFunctionNames[ModuleFunctionCount] = {"prevX", "prevY", "prevZ", "prevR",
                                                             "round", "trunc", "log10"};

// The library's table entries of the seven names, registered once per bound
// library (a library bound again after a test repointed it registers anew).
std::mutex registrationLock;
// The registration function of the library that functionEntries belongs to; null until all seven
// names have been registered once.
decltype(&formu_fnew) registeredWith = nullptr;
// Table positions the library assigned, shared by all modules and indexed by ModuleFunction.
int functionEntries[ModuleFunctionCount] = {};

bool registerModuleFunctions() {
    std::lock_guard<std::mutex> hold(registrationLock);
    const auto registerFunction = FormulcLibrary::entryPoints().registerFunction;
    if (registeredWith == registerFunction)
        return true;
    for (int f = 0; f < ModuleFunctionCount; ++f) {
        const int flag = f <= PrevR ? 1 : 0;
        functionEntries[f] = registerFunction(kFunctionNames[f], reinterpret_cast<void*>(&zero), 1, flag);
        // The position later indexes functionTable_, so one outside the table would write past the
        // array. Returning here leaves registeredWith as it was, so the next bind tries all the
        // names again.
        if (functionEntries[f] < FORMULC_FIRST_USER_ENTRY || functionEntries[f] >= FORMULC_TABLE_ENTRIES) {
            TraceLog::errorf("VorbelFunction: cannot register %s: %s", kFunctionNames[f],
                             FormulcLibrary::entryPoints().error());
            return false;
        }
    }
    registeredWith = registerFunction;
    return true;
}

// The order matters: the entry points that registration calls are there only after a successful
// bind.
bool bindLibrary() { return FormulcLibrary::bind() && registerModuleFunctions(); }

// A plain substring search, so a name inside a longer word counts too; that costs only the array
// form. The prev names need no test, as the recursive variants never reach the array form.
bool namesModuleFunction(const std::string& text) {
    return text.find("round") != std::string::npos || text.find("trunc") != std::string::npos ||
           text.find("log10") != std::string::npos;
}

// Works from the variant number because it runs for the base class initialiser, before recursive_
// has a value.
ModuleShape shapeOf(int variant) {
    const bool recursive = variant == VorbelFunction::Recursive || variant == VorbelFunction::DiscreteRecursive;
    return {.typeId = recursive ? "com.kestro.RecursiveFunction" : "com.kestro.Function",
            .typeName = recursive ? "Function (Recursive)" : "Function",
            .ports = {.sampleIn = 3, .sampleOut = 1},
            .capabilitiesOn = CapSampleMode,
            .capabilitiesOff = CapRandomize,
            .inputNames = kInputNames,
            .outputNames = kOutputNames,
            .handledOSCMethods = kHandled,
            .discreteTypeId = recursive ? "com.kestro.discrete.RecursiveFunction" : "com.kestro.discrete.Function"};
}

#if VORBEL_HAS_DISCRETE
double heldValue(const DiscreteEvent& e) { return e.kind == DiscreteEvent::kNoValue ? 0.0 : e.value; }
#endif

} // namespace function_module
} // namespace

VorbelFunction::VorbelFunction(int variant)
    : TwinModule(function_module::shapeOf(variant), variant == DiscretePlain || variant == DiscreteRecursive),
      recursive_(variant == Recursive || variant == DiscreteRecursive) {
    Parameter* formula = declare(FormulaId, TextDecl{.name = "f(x,y,z)=", .value = "x+y+z"});
    formula->setProperty("useLargeTextBox", "1");
    formula->setProperty("useLargeTextBoxHeight", "1");
}

// Ends the idle registration made in initDSP while handover_, which OnIdle uses, is still alive.
VorbelFunction::~VorbelFunction() { idle_.leave(getContext()); }

// Prepares everything an evaluation needs (working memory, function table, empty histories) before
// the base class can request a compile. Vorbel::init stands first in the result, so it runs even
// when binding or the allocation failed.
bool VorbelFunction::init(VorbelContext* context, DSPInfo* info) {
    if (!scratch_) {
        constexpr std::size_t kDoubles = FORMULC_ARRAY_AREAS * FORMULC_AREA_BYTES / sizeof(double);
        // A failed allocation leaves scratch_ null, which makes init return false instead of
        // throwing. A repeated init keeps the memory it has.
        scratch_.reset(new (std::nothrow) double[kDoubles]());
        if (scratch_)
            for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
                areas_[a] = reinterpret_cast<unsigned char*>(scratch_.get()) + a * FORMULC_AREA_BYTES;
    }
    const bool bound = function_module::bindLibrary();
    // Filled at every init, since a library bound anew may have assigned other positions.
    if (bound)
        fillFunctionTable();
    stop();
    // Vorbel::init requests the first compile (parameterChanged), only once
    // the library is bound.
    return Vorbel::init(context, info) && bound && scratch_;
}

void VorbelFunction::initDSP() {
    idle_.follow(getContext());
    allocateFloatBlocks();
}

void VorbelFunction::dspInfoChanged() { allocateFloatBlocks(); }

void VorbelFunction::allocateFloatBlocks() {
    const std::size_t n = dspInfo ? static_cast<std::size_t>(std::max(dspInfo->blockSize, 0)) : 0;
    // Room for x, y and z in one vector, so that processAudio need not allocate: a block size of
    // 64 gives 192 inputs and 64 outputs. The discrete variants use neither vector.
    floatInputs_.assign(isDiscrete() ? 0 : 3 * n, 0.0f);
    floatOutput_.assign(isDiscrete() ? 0 : n, 0.0f);
}

// Needs a completed registration: before it functionEntries is all 0 and every function would land
// in the first slot.
void VorbelFunction::fillFunctionTable() {
    using namespace function_module;
    // The flag goes with the signature: 1 for functions that take the module pointer before the
    // argument, 0 for those that take the argument alone.
    const auto set = [this](ModuleFunction f, auto* function, std::int32_t flag) {
        FormulaFunctionEntry& e = functionTable_[functionEntries[f]];
        e.function = reinterpret_cast<void*>(function);
        e.argumentCount = 1;
        e.flag = flag;
    };
    if (recursive_) {
        set(PrevX, &VorbelFunction::prevX, 1);
        set(PrevY, &VorbelFunction::prevY, 1);
        set(PrevZ, &VorbelFunction::prevZ, 1);
        set(PrevR, &VorbelFunction::prevR, 1);
    } else {
        // The prev names still exist in the plain variants and give 0 there.
        for (ModuleFunction f : {PrevX, PrevY, PrevZ, PrevR})
            set(f, &zero, 0);
    }
    set(Round, &roundHalfUp, 0);
    set(Trunc, &truncate32, 0);
    set(Log10, &log10Of, 0);
}

void VorbelFunction::stop() {
    for (double* h : {historyX_, historyY_, historyZ_, historyR_})
        std::fill(h, h + kHistory, 0.0);
}

void VorbelFunction::OnIdle(double) { handover_.reclaim(); }

// --- compiling (GUI thread) ---------------------------------------------------------------

void VorbelFunction::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Changes that arrive before the library is bound post nothing; init binds it before
    // Vorbel::init, which requests the first compile.
    if ((id != FormulaId && id != ParamAllChanged) || !formulc::FormulcLibrary::isBound())
        return;
    postModuleCommand(function_module::kSetFunction);
}

bool VorbelFunction::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = Vorbel::executeCommand(name, argument);
    if (name == function_module::kSetFunctionText) {
        // The text comes from oscText_, where handleOSCMethod left it on the OSC thread; the
        // command's argument is not used.
        oscText_.applyTo(*this, FormulaId);
        return true;
    }
    if (name != function_module::kSetFunction)
        return handled;
    compile();
    return true;
}

// Builds a fresh record each time and leaves the published one alone, since the render thread may
// be evaluating it.
void VorbelFunction::compile() {
    using formulc::FormulcLibrary;
    // If setName or postModuleError below should lead back here, the inner call returns at once
    // and the outer one finishes its record.
    if (compiling_)
        return;
    auto next = std::make_unique<LoadedFormula>();
    if (!FormulcLibrary::isBound()) {
        handover_.publish(std::move(next));  // no valid formula
        return;
    }
    compiling_ = true;
    const FormulcLibrary::EntryPoints& library = FormulcLibrary::entryPoints();
    Parameter* formula = getParameter(FormulaId);
    const std::string text = formula ? formula->getStringValue() : std::string();
    int length = 0;
    int error = 0;
    // The letters name the variables in the order in which evaluate and the array form pass their
    // values. An error of -1 means success; any other value is a rejection.
    next->compiled = library.translate(text.c_str(), "xyz", &length, &error);
    if (error == -1) {
        setName(text);
        next->usesModuleFunctions = function_module::namesModuleFunction(text);
        next->valid = true;
    } else {
        postModuleError(library.error());
        library.destroy(&next->compiled);
    }
    // A rejected formula is published too, with valid not set, so it replaces the one that was
    // playing and the output falls silent.
    handover_.publish(std::move(next));
    compiling_ = false;
}

// --- OSC ------------------------------------------------------------------------------------

// The one handled method, "function_set".
void VorbelFunction::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>& arguments) {
    if (oscText_.keep(arguments))
        postModuleCommand(function_module::kSetFunctionText);
}

// --- evaluation (render thread) ---------------------------------------------------------------

double VorbelFunction::previous(const double* history, double k) {
    // History index 0 holds the newest value, so k = 1 reads history[0] and k = 4 reads
    // history[3]. A k outside 1 to 4 gives 0, as does NaN, which converts to 0 steps.
    const std::int32_t steps = saturatedInt32(k);
    return steps >= 1 && steps <= kHistory ? history[steps - 1] : 0.0;
}

// These four are static because the library calls them as plain functions; m is the this pointer
// that evaluate passes.
double VorbelFunction::prevX(void* m, double k) { return previous(static_cast<VorbelFunction*>(m)->historyX_, k); }
double VorbelFunction::prevY(void* m, double k) { return previous(static_cast<VorbelFunction*>(m)->historyY_, k); }
double VorbelFunction::prevZ(void* m, double k) { return previous(static_cast<VorbelFunction*>(m)->historyZ_, k); }
double VorbelFunction::prevR(void* m, double k) { return previous(static_cast<VorbelFunction*>(m)->historyR_, k); }

void VorbelFunction::pushHistory(double* history, double v) {
    // Copies from the end because the ranges overlap: pushing 5 onto {4, 3, 2, 1} gives {5, 4, 3,
    // 2}, and the oldest value drops out.
    std::copy_backward(history, history + kHistory - 1, history + kHistory);
    history[0] = v;
}

// The formula sees its inputs in single precision, while the histories keep the doubles the
// callers push.
double VorbelFunction::evaluate(const LoadedFormula& f, double x, double y, double z) {
    return formulc::FormulcLibrary::entryPoints().value2(&f.compiled, functionTable_, areas_[0], this,
                                                         static_cast<float>(x), static_cast<float>(y),
                                                         static_cast<float>(z));
}

void VorbelFunction::processAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    if (n < 1)
        return;
    Sample* out = sampleOut[ResultOut];
    const LoadedFormula* f = handover_.take();
    // Zeros are written out so that an earlier block's output does not stay in the buffer.
    if (f == nullptr || !f->valid) {
        std::fill(out, out + n, Sample(0));
        return;
    }
    const Sample* x = sampleIn[XIn];
    const Sample* y = sampleIn[YIn];
    const Sample* z = sampleIn[ZIn];
    if (recursive_) {
        // The inputs are read before the output is written: a module cabled
        // to itself reads its own output block.
        for (std::int32_t i = 0; i < n; ++i) {
            const double xi = x[i], yi = y[i], zi = z[i];
            const double r = evaluate(*f, xi, yi, zi);
            out[i] = static_cast<Sample>(r);
            // Pushed after the evaluation, so prevX(1) means the sample before this one. The
            // copies are needed here because writing out[i] may have changed x[i].
            pushHistory(historyX_, xi);
            pushHistory(historyY_, yi);
            pushHistory(historyZ_, zi);
            pushHistory(historyR_, r);
        }
        return;
    }
    const auto size = static_cast<std::size_t>(n);
    // The array call gets neither functionTable_ nor the module pointer, so formulas naming round,
    // trunc or log10 go sample by sample. So does a block larger than the float buffers, which
    // would overrun them.
    if (n < function_module::kArrayMinimum || f->usesModuleFunctions || floatOutput_.size() < size) {
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(evaluate(*f, x[i], y[i], z[i]));
        return;
    }
    float* fx = floatInputs_.data();
    // Packed by the current block length, not the allocated one: with 32 samples y starts at 32
    // and z at 64, within the 192 floats of a 64-sample allocation.
    float* fy = fx + size;
    float* fz = fy + size;
    for (std::size_t i = 0; i < size; ++i) {
        fx[i] = static_cast<float>(x[i]);
        fy[i] = static_cast<float>(y[i]);
        fz[i] = static_cast<float>(z[i]);
    }
    std::fill(floatOutput_.begin(), floatOutput_.begin() + n, 0.0f);
    const float* inputs[3] = {fx, fy, fz};
    formulc::FormulcLibrary::entryPoints().valueArrayXYZ(&f->compiled, inputs, floatOutput_.data(), n, areas_);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<Sample>(floatOutput_[i]);
}

void VorbelFunction::processAudioSample() {
    const LoadedFormula* f = handover_.take();
    if (f == nullptr || !f->valid) {
        sampleOutValues[ResultOut] = Sample(0);
        return;
    }
    const double x = sampleInValues[XIn], y = sampleInValues[YIn], z = sampleInValues[ZIn];
    const double r = evaluate(*f, x, y, z);
    sampleOutValues[ResultOut] = static_cast<Sample>(r);
    // The same histories serve the block form, so prev values carry on when the module changes
    // between the two.
    if (!recursive_)
        return;
    pushHistory(historyX_, x);
    pushHistory(historyY_, y);
    pushHistory(historyZ_, z);
    pushHistory(historyR_, r);
}

#if VORBEL_HAS_DISCRETE
// Every moment at which an input brings an event gives one result, from the
// latest value of every input (0 for an input that has brought none).
void VorbelFunction::processDiscrete() {
    mergeDiscreteInputs();
    const LoadedFormula* f = handover_.take();
    for (const DiscreteInputStep& step : discreteSteps) {
        bool brought[3] = {};
        for (std::uint32_t k = 0; k < 3; ++k) {
            // A negative index means that this input has no event at this moment; its latest one
            // stays in force.
            if (step.eventIndex[k] < 0)
                continue;
            brought[k] = true;
            latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        }
        // Tested only after the latest events are stored, so a formula that becomes valid later
        // starts from current inputs.
        if (f == nullptr || !f->valid)
            continue;
        const double x = function_module::heldValue(latestDiscreteIn[XIn]);
        const double y = function_module::heldValue(latestDiscreteIn[YIn]);
        const double z = function_module::heldValue(latestDiscreteIn[ZIn]);
        const double v = evaluate(*f, x, y, z);
        emitValue(ResultOut, static_cast<std::uint32_t>(step.offset), v);
        if (!recursive_)
            continue;
        // An input's history moves only when that input brought an event, while the result's moves
        // at every step. If x brings 1, then y alone an event, then x brings 2, prevX(1) is 1 at
        // the last two steps and the 1 is stored once.
        if (brought[XIn])
            pushHistory(historyX_, x);
        if (brought[YIn])
            pushHistory(historyY_, y);
        if (brought[ZIn])
            pushHistory(historyZ_, z);
        pushHistory(historyR_, v);
    }
}
#endif

} // namespace kestro
