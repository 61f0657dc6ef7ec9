/*
 * Tests a module that applies one of 26 maths operations to its input, as an audio variant and,
 * where the build has it, a discrete one. The main test sends one list of inputs through each
 * operation in each processing form and compares the outputs with constant tables, in which a
 * row's position is the operation's number. A form with a result of its own overrides the audio
 * block row through expectedRow. Further tests cover inputs too fine for single precision,
 * clipping, renaming, allocation and the handling of event fields. Each test builds its own
 * modules and shares only constants with the others, so they can run in any order.
 */
#include "modules/maths/UnaryOperator.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"
#include "tests/modules/OperatorTestVocabulary.h"
#include "tests/modules/maths/FormRun.h"
#include "tests/modules/maths/OneInputChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace kestro {
namespace unary_operator_test {

using maths_forms::Form;
using maths_forms::runForm;
using maths_forms::stored;
using namespace operator_test_vocabulary;

// Expected results of one operation: values[i] answers kInputs[i], so a new input needs a new
// entry at the same place in each row of each table. The main test asserts the lengths before it
// indexes.
struct OperationRow {
    const char* operation;  // choice text
    std::vector<double> values;  // one per input
};

// Expected values, worked out again by maths_reference.py from the
// operations' definitions: C library functions, ROUND in blocks to the
// nearest with halves to even and elsewhere floor(x + 0.5), and the
// documented results of integer conversions (the integer's nearest limit
// beyond its range, 0 for NaN). The inputs are exact in single precision,
// and the values hold, rounded to float, in the 32-bit build too.
const double kInputs[] = {
    0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 3.5, -1.75, 1.25, -1.25, 1.265625, 0.96875, -0.99609375, 4.0, -4.0, 100.0, 9.094947017729282e-13, 9.313225746154785e-10, 3000000000.0, -3000000000.0, 1.8446744073709552e+19, kInf, -kInf, kNaN,
};
// The row number is the Operator value, since kBlockRows[op] is read directly, and the texts in
// this order are the choices the module must list; moving a row breaks both. RECIPROCAL gives 0
// for zero, NaN and 9.09e-13, yet 1073741824 for 9.31e-10. SQRT gives 0 below zero, and LOGICAL
// NOT gives 1 for magnitudes under 1, so 0.5 gives 1. FLOOR stops at the 64-bit integer limits,
// ROUND and TRUNCATE at the 32-bit ones. FLOOR also turns -0.0 into 0.0, where CEIL keeps the
// sign.
const OperationRow kBlockRows[] = {
    {"INVERSION", {-0.0, 0.0, -0.5, 0.5, -1.0, 1.0, -2.5, 2.5, -3.5, 1.75, -1.25, 1.25, -1.265625, -0.96875, 0.99609375, -4.0, 4.0, -100.0, -9.094947017729282e-13, -9.313225746154785e-10, -3000000000.0, 3000000000.0, -1.8446744073709552e+19, -kInf, kInf, kNaN}},
    {"RECIPROCAL", {0.0, 0.0, 2.0, -2.0, 1.0, -1.0, 0.4, -0.4, 0.2857142857142857, -0.5714285714285714, 0.8, -0.8, 0.7901234567901234, 1.032258064516129, -1.003921568627451, 0.25, -0.25, 0.01, 0.0, 1073741824.0, 3.333333333333333e-10, -3.333333333333333e-10, 5.421010862427522e-20, 0.0, -0.0, 0.0}},
    {"ABS", {0.0, 0.0, 0.5, 0.5, 1.0, 1.0, 2.5, 2.5, 3.5, 1.75, 1.25, 1.25, 1.265625, 0.96875, 0.99609375, 4.0, 4.0, 100.0, 9.094947017729282e-13, 9.313225746154785e-10, 3000000000.0, 3000000000.0, 1.8446744073709552e+19, kInf, kInf, kNaN}},
    {"FLOOR", {0.0, 0.0, 0.0, -1.0, 1.0, -1.0, 2.0, -3.0, 3.0, -2.0, 1.0, -2.0, 1.0, 0.0, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 3000000000.0, -3000000000.0, 9.223372036854776e+18, 9.223372036854776e+18, -9.223372036854776e+18, 0.0}},
    {"CEIL", {0.0, -0.0, 1.0, -0.0, 1.0, -1.0, 3.0, -2.0, 4.0, -1.0, 2.0, -1.0, 2.0, 1.0, -0.0, 4.0, -4.0, 100.0, 1.0, 1.0, 3000000000.0, -3000000000.0, 1.8446744073709552e+19, kInf, -kInf, kNaN}},
    {"SQUARE", {0.0, 0.0, 0.25, 0.25, 1.0, 1.0, 6.25, 6.25, 12.25, 3.0625, 1.5625, 1.5625, 1.601806640625, 0.9384765625, 0.9922027587890625, 16.0, 16.0, 10000.0, 8.271806125530277e-25, 8.673617379884035e-19, 9e+18, 9e+18, 3.402823669209385e+38, kInf, kInf, kNaN}},
    {"CUBE", {0.0, -0.0, 0.125, -0.125, 1.0, -1.0, 15.625, -15.625, 42.875, -5.359375, 1.953125, -1.953125, 2.0272865295410156, 0.909149169921875, -0.9883269667625427, 64.0, -64.0, 1000000.0, 7.52316384526264e-37, 8.077935669463161e-28, 2.7e+28, -2.7e+28, 6.277101735386681e+57, kInf, -kInf, kNaN}},
    {"SQRT", {0.0, -0.0, 0.7071067811865476, 0.0, 1.0, 0.0, 1.5811388300841898, 0.0, 1.8708286933869707, 0.0, 1.118033988749895, 0.0, 1.125, 0.9842509842514764, 0.0, 2.0, 0.0, 10.0, 9.5367431640625e-07, 3.0517578125e-05, 54772.25575051661, 0.0, 4294967296.0, kInf, 0.0, kNaN}},
    {"EXP", {1.0, 1.0, 1.6487212707001282, 0.6065306597126334, 2.718281828459045, 0.36787944117144233, 12.182493960703473, 0.0820849986238988, 33.11545195869231, 0.17377394345044514, 3.4903429574618414, 0.2865047968601901, 3.545307861223541, 2.6346490888156313, 0.3693192805940405, 54.598150033144236, 0.01831563888873418, 2.6881171418161356e+43, 1.0000000000009095, 1.0000000009313226, kInf, 0.0, kInf, kInf, 0.0, kNaN}},
    {"LOG", {-kInf, -kInf, -0.6931471805599453, kNaN, 0.0, kNaN, 0.9162907318741551, kNaN, 1.252762968495368, kNaN, 0.22314355131420976, kNaN, 0.2355660713127669, -0.0317486983145803, kNaN, 1.3862943611198906, kNaN, 4.605170185988092, -27.725887222397812, -20.79441541679836, 21.82187812561452, kNaN, 44.3614195558365, kInf, kNaN, kNaN}},
    {"LOG10", {-kInf, -kInf, -0.3010299956639812, kNaN, 0.0, kNaN, 0.3979400086720376, kNaN, 0.5440680443502757, kNaN, 0.09691001300805642, kNaN, 0.10230504489476258, -0.013788284485633295, kNaN, 0.6020599913279624, kNaN, 2.0, -12.041199826559248, -9.030899869919436, 9.477121254719663, kNaN, 19.265919722494797, kInf, kNaN, kNaN}},
    {"SIN", {0.0, -0.0, 0.479425538604203, -0.479425538604203, 0.8414709848078965, -0.8414709848078965, 0.5984721441039565, -0.5984721441039565, -0.35078322768961984, -0.9839859468739369, 0.9489846193555862, -0.9489846193555862, 0.9537954903016678, 0.8241784446666367, -0.8393540143870498, -0.7568024953079282, 0.7568024953079282, -0.5063656411097588, 9.094947017729282e-13, 9.313225746154785e-10, 0.9870048864743554, -0.9870048864743554, 0.023598509904439558, kNaN, kNaN, kNaN}},
    {"COS", {1.0, 1.0, 0.8775825618903728, 0.8775825618903728, 0.5403023058681398, 0.5403023058681398, -0.8011436155469337, -0.8011436155469337, -0.9364566872907963, -0.17824605564949209, 0.3153223623952687, 0.3153223623952687, 0.30045659034243405, 0.5663301963933087, 0.5435851713690728, -0.6536436208636119, -0.6536436208636119, 0.8623188722876839, 1.0, 1.0, -0.16069024262768705, -0.16069024262768705, -0.9997215163885841, kNaN, kNaN, kNaN}},
    {"TAN", {0.0, -0.0, 0.5463024898437905, -0.5463024898437905, 1.5574077246549023, -1.5574077246549023, -0.7470222972386603, 0.7470222972386603, 0.3745856401585947, 5.52037992250933, 3.0095696738628313, -3.0095696738628313, 3.1744868342365713, 1.4552966624690729, -1.5441076368456743, 1.1578212823495775, -1.1578212823495775, -0.5872139151569291, 9.094947017729282e-13, 9.313225746154785e-10, -6.14228263231394, 6.14228263231394, -0.0236050835333497, kNaN, kNaN, kNaN}},
    {"ASIN", {0.0, -0.0, 0.5235987755982989, -0.5235987755982989, 1.5707963267948966, -1.5707963267948966, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 1.3201406644587659, -1.4823791815804472, kNaN, kNaN, kNaN, 9.094947017729282e-13, 9.313225746154785e-10, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
    {"ACOS", {1.5707963267948966, 1.5707963267948966, 1.0471975511965979, 2.0943951023931957, 0.0, 3.141592653589793, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0.2506556623361308, 3.053175508375344, kNaN, kNaN, kNaN, 1.570796326793987, 1.570796325863574, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
    {"ATAN", {0.0, -0.0, 0.4636476090008061, -0.4636476090008061, 0.7853981633974483, -0.7853981633974483, 1.1902899496825317, -1.1902899496825317, 1.2924966677897853, -1.0516502125483738, 0.8960553845713439, -0.8960553845713439, 0.9021067479216459, 0.7695264804056583, -0.7834412187331518, 1.3258176636680326, -1.3258176636680326, 1.5607966601082315, 9.094947017729282e-13, 9.313225746154785e-10, 1.5707963264615632, -1.5707963264615632, 1.5707963267948966, 1.5707963267948966, -1.5707963267948966, kNaN}},
    {"SINH", {0.0, -0.0, 0.5210953054937474, -0.5210953054937474, 1.1752011936438014, -1.1752011936438014, 6.0502044810397875, -6.0502044810397875, 16.542627287634996, -2.790414366277642, 1.6019190803008256, -1.6019190803008256, 1.631622454764863, 1.1275459503162706, -1.1691824856698747, 27.28991719712775, -27.28991719712775, 1.3440585709080678e+43, 9.094947017729282e-13, 9.313225746154785e-10, kInf, -kInf, kInf, kInf, -kInf, kNaN}},
    {"COSH", {1.0, 1.0, 1.1276259652063807, 1.1276259652063807, 1.5430806348152437, 1.5430806348152437, 6.132289479663686, 6.132289479663686, 16.572824671057315, 2.964188309728088, 1.8884238771610158, 1.8884238771610158, 1.9136854064586784, 1.5071031384993605, 1.538501766263915, 27.308232836016487, 27.308232836016487, 1.3440585709080678e+43, 1.0, 1.0, kInf, kInf, kInf, kInf, kInf, kNaN}},
    {"TANH", {0.0, -0.0, 0.46211715726000974, -0.46211715726000974, 0.7615941559557649, -0.7615941559557649, 0.9866142981514303, -0.9866142981514303, 0.9981778976111987, -0.9413755384972874, 0.8482836399575129, -0.8482836399575129, 0.852607460587903, 0.7481544703297355, -0.7599487444912773, 0.999329299739067, -0.999329299739067, 1.0, 9.094947017729282e-13, 9.313225746154785e-10, 1.0, -1.0, 1.0, 1.0, -1.0, kNaN}},
    {"LOGICAL NOT", {1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"ROUND", {0.0, 0.0, 0.0, 0.0, 1.0, -1.0, 2.0, -2.0, 4.0, -2.0, 1.0, -1.0, 1.0, 1.0, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, 0.0}},
    {"TRUNCATE", {0.0, 0.0, 0.0, 0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -1.0, 1.0, -1.0, 1.0, 0.0, 0.0, 4.0, -4.0, 100.0, 0.0, 0.0, 2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, 0.0}},
    {"1 digit float precision", {0.0, 0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 3.5, -1.7000000000000002, 1.3, -1.2, 1.3, 1.0, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, 0.0}},
    {"2 digit float precision", {0.0, 0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 3.5, -1.75, 1.25, -1.25, 1.27, 0.97, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, 0.0}},
    {"3 digit float precision", {0.0, 0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 3.5, -1.75, 1.25, -1.25, 1.266, 0.969, -0.996, 4.0, -4.0, 100.0, 0.0, 0.0, 2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, 0.0}},
};

// The forms where they differ from the blocks: the rest follow kBlockRows.
const OperationRow kOneSampleRows[] = {
    {"CEIL", {0.0, -0.0, 1.0, -0.0, 1.0, -1.0, 3.0, -2.0, 4.0, -1.0, 2.0, -1.0, 2.0, 1.0, -0.0, 4.0, -4.0, 100.0, 1.0, 1.0, 3000000000.0, -3000000000.0, 1.8446744073709552e+19, kInf, -kInf, kNaN}},
    {"ROUND", {0.0, 0.0, 1.0, 0.0, 1.0, -1.0, 3.0, -2.0, 4.0, -2.0, 1.0, -1.0, 1.0, 1.0, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 3000000000.0, -3000000000.0, 9.223372036854776e+18, 9.223372036854776e+18, -9.223372036854776e+18, 0.0}},
};
// Event forms depart from the blocks in ROUND alone: 0.5 gives floor(1.0) = 1 and 2.5 gives 3,
// where the blocks give 0 and 2. The limits differ too, as 3000000000 passes unchanged here but
// stops at 2147483647 in blocks.
const OperationRow kDiscreteRows[] = {
    {"ROUND", {0.0, 0.0, 1.0, 0.0, 1.0, -1.0, 3.0, -2.0, 4.0, -2.0, 1.0, -1.0, 1.0, 1.0, -1.0, 4.0, -4.0, 100.0, 0.0, 0.0, 3000000000.0, -3000000000.0, 9.223372036854776e+18, 9.223372036854776e+18, -9.223372036854776e+18, 0.0}},
};

// One input with its result per form, for values where double precision matters. CEIL of
// 1.00000001 shows why the forms need separate fields: blocks and events give 2, while one sample
// at a time gives 1, the result for an input already rounded to float. Likewise 1e+300 becomes
// infinity there, being beyond the range of float.
struct WideCase {
    const char* operation;
    double x;
    double blocks;
    double oneSample;
    // Serves both event forms, so a case cannot state different results for the two.
    double events;
};

// Inputs that single precision cannot hold: the 64-bit build only.
const WideCase kWideCases[] = {
    {"RECIPROCAL", 3e-10, 0.0, 0.0, 0.0},
    {"RECIPROCAL", -4e-10, 0.0, 0.0, 0.0},
    {"RECIPROCAL", 1e-09, 999999999.9999999, 999999999.9999999, 999999999.9999999},
    {"CEIL", 1.00000001, 2.0, 1.0, 2.0},
    {"CEIL", 1e+300, 1e+300, kInf, 1e+300},
    {"TRUNCATE", -1.7, -1.0, -1.0, -1.0},
    {"LOGICAL NOT", -0.99, 1.0, 1.0, 1.0},
    {"ASIN", 2.0, kNaN, kNaN, kNaN},
    {"SQRT", -4.0, 0.0, 0.0, 0.0},
    {"1 digit float precision", 1.26, 1.3, 1.3, 1.3},
    {"1 digit float precision", -1.26, -1.3, -1.3, -1.3},
    {"1 digit float precision", -1.25, -1.2, -1.2, -1.2},
    {"1 digit float precision", 0.95, 1.0, 1.0, 1.0},
    {"1 digit float precision", -0.05, 0.0, 0.0, 0.0},
    {"2 digit float precision", 0.95, 0.9500000000000001, 0.9500000000000001, 0.9500000000000001},
    {"3 digit float precision", 2.0005, 2.001, 2.001, 2.001},
    {"3 digit float precision", -2147483648.5, -2147483648.5, -2147483648.5, -2147483648.5},
    {"ROUND", 2147483647.5, 2147483647.0, 2147483648.0, 2147483648.0},
    {"FLOOR", -9.3e+18, -9.223372036854776e+18, -9.223372036854776e+18, -9.223372036854776e+18},
    {"TRUNCATE", 2147483647.9, 2147483647.0, 2147483647.0, 2147483647.0},
};

// Bounds the loops over operations and sizes the name arrays below. The main test asserts that
// kBlockRows has exactly this many rows.
constexpr std::int32_t kOperations = UnaryOperator::OperationCount;

// The inputs as the vector that runForm and the allocation check take. It has to stay below
// kInputs, because objects in one source file are initialised from top to bottom.
const std::vector<double> kInputList(std::begin(kInputs), std::end(kInputs));

// Linear search of the rows from begin up to, but not including, end. The comparison goes through
// std::string, so it matches the text and not the pointer. No match gives nullptr, which
// expectedRow takes to mean that the form has no row of its own.
const OperationRow* rowFor(const OperationRow* begin, const OperationRow* end, const std::string& operation) {
    for (const OperationRow* row = begin; row != end; ++row)
        if (operation == row->operation)
            return row;
    return nullptr;
}

// Picks the row that a form must satisfy. The number op selects the block row, and that row's text
// is the key into the smaller override tables, whose positions mean nothing. For ROUND, one-sample
// and event forms each find their own row; for ABS nothing is found and the block row is used.
// Precondition: op is from 0 to kOperations - 1, as it is not checked here.
const OperationRow& expectedRow(Form form, std::int32_t op) {
    const OperationRow& block = kBlockRows[op];
    const OperationRow* own = nullptr;
    if (form == Form::OneSample)
        own = rowFor(std::begin(kOneSampleRows), std::end(kOneSampleRows), block.operation);
    else if (maths_forms::isEvents(form))
        own = rowFor(std::begin(kDiscreteRows), std::end(kDiscreteRows), block.operation);
    // The references returned are to constant tables that live as long as the program, so callers
    // may keep them.
    return own ? *own : block;
}

// Turns a choice text from kWideCases into the Operator value, which is its position in
// kBlockRows. The spelling must match exactly, including case.
std::int32_t operationIndex(const std::string& choice) {
    for (std::int32_t op = 0; op < kOperations; ++op)
        if (choice == kBlockRows[op].operation)
            return op;
    // A function that returns a value cannot use the fatal ASSERT macros, so an unknown text
    // records a failure and yields 0. The calling test then carries on with INVERSION and may
    // report a wrong value as well; this message is the one that names the cause.
    ADD_FAILURE() << "no operation " << choice;
    return 0;
}

// Checks both variants with one body: the shared helper verifies what the twins have in common,
// and the rest covers what is special to this module, which is the input name, the step and the
// clip parameter of the audio variant.
TEST(UnaryOperatorTest, PortsParametersAndCapabilities) {
    struct Case {
        // Constructor argument that selects the variant: 0 for audio, 1 for discrete.
        int flag;
        const char* typeId;
        PortKind kind;
        const char* inputName;
        bool clipParameter;
    };
    std::vector<Case> cases = {{0, "com.kestro.UnaryOperator", PortKind::Sample, "Sample Input Channel 1", true}};
    // An ordinary condition rather than a preprocessor one, so the discrete case is compiled in
    // each build and merely left out of the list where the variant does not exist.
    if (kHasDiscrete)
        cases.push_back({1, "com.kestro.discrete.UnaryOperator", PortKind::Discrete, "Discrete Input Port 1", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        UnaryOperator module(c.flag);
        ModuleHarness harness(module, kBlock);
        ChoiceList choices;
        // Taking the choices from the table ties its order to the module's own: if the two differ
        // in order, text or number, the helper's comparison fails. With 26 rows the highest choice
        // is 25, the maximum passed below.
        for (const OperationRow& row : kBlockRows)
            choices.push_back(row.operation);
        Parameter* op =
            one_input_checks::expectTwinShape(module, c.typeId, "Unary Operator", c.kind, 25.0, choices);
        // The helper returns null when the port counts are wrong or the parameter is missing.
        // Stopping here keeps the channel index and the uses of op below from reaching something
        // that is not there.
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(module.getChannels(DirectionInput)[0].name, c.inputName);
        EXPECT_EQ(op->getStep(), 1.0);
        Parameter* clip = module.getParameter(UnaryOperator::ClipId);
        // Works in both directions: the audio variant must have the parameter and the discrete one
        // must not. It is fatal, so past this point a null clip can only mean the discrete case,
        // which the condition below skips.
        ASSERT_EQ(clip != nullptr, c.clipParameter);
        if (clip) {
            EXPECT_EQ(clip->getName(), "Clip out of [-1;1]");
            EXPECT_EQ(clip->getType(), TypeBool);
            EXPECT_EQ(clip->getGuiKind(), GuiCheckbox);
            EXPECT_TRUE(clip->isExported());
        }
    }
}

TEST(UnaryOperatorTest, EveryOperationInEveryFormFollowsItsTable) {
    // Must come before the loop, which indexes kBlockRows by operation number: with an operation
    // added to the module but not to the table, the loop would read past its end.
    ASSERT_EQ(std::size(kBlockRows), static_cast<std::size_t>(kOperations));
    for (std::int32_t op = 0; op < kOperations; ++op) {
        for (const Form form : maths_forms::forms()) {
            SCOPED_TRACE(std::string(kBlockRows[op].operation) + " in " + maths_forms::formName(form));
            const OperationRow& row = expectedRow(form, op);
            // Fatal for the same reason, as a row with a missing value would be read out of
            // bounds. Each row needs 26 values, one per input.
            ASSERT_EQ(row.values.size(), kInputList.size());
            // The whole list goes through in a single run, so out[i] belongs to kInputList[i]. The
            // comparison uses sameValue because NaN is unequal to itself, and EXPECT_EQ would fail
            // on each NaN in the tables.
            const std::vector<double> out = runForm<UnaryOperator>(form, op, kInputList);
            for (std::size_t i = 0; i < kInputList.size(); ++i)
                EXPECT_TRUE(sameValue(out[i], stored(form, row.values[i])))
                    << "of " << kInputList[i] << ": " << out[i] << ", expected " << row.values[i];
        }
    }
}

#if VORBEL_DOUBLE_SAMPLES
// Compiled only when samples are doubles: as a float, an input such as 2147483647.9 would become
// 2147483648 before the module saw it, and the case would test something else. The precision rows
// show halves going upwards: with one digit, 1.26 gives 1.3, but -1.25 gives -1.2.
TEST(UnaryOperatorTest, InputsBeyondSinglePrecision) {
    for (const WideCase& c : kWideCases) {
        // Indexed below by the form's integer value, so the order must follow the Form
        // enumeration. The events field is entered twice, once for each event form.
        const double expected[] = {c.blocks, c.oneSample, c.events, c.events};
        for (const Form form : maths_forms::forms()) {
            SCOPED_TRACE(std::string(c.operation) + " of " + std::to_string(c.x) + " in " + maths_forms::formName(form));
            // Each case is a run of its own with a single input, hence the index 0.
            const double out = runForm<UnaryOperator>(form, operationIndex(c.operation), {c.x})[0];
            EXPECT_TRUE(sameValue(out, expected[static_cast<int>(form)])) << out;
        }
    }
}
#endif

// Runs the four combinations of clip on or off and blocks or single samples, since both audio
// paths have to limit alike.
TEST(UnaryOperatorTest, ClipLimitsTheAudioResultAndTurnsNaNIntoMinusOne) {
    // INVERSION, so the clipped value is -x.
    const std::vector<double> in = {-3, 7, -0.5, 0.5, -1, 1, kNaN, -kInf, kInf};
    // For example, -3 is inverted to 3 and limited to 1, and negative infinity becomes infinity
    // and then 1. Results of exactly 1 and -1 pass unchanged, so the limits themselves are inside
    // the range. NaN must come out as -1, not as NaN.
    const std::vector<double> clipped = {1, -1, 0.5, -0.5, 1, -1, -1, 1, -1};
    // With clipping off the same inputs are only negated: 7 gives -7, the infinities swap signs
    // and NaN stays NaN. This shows that the limits above come from the parameter and not from the
    // operation.
    const std::vector<double> unclipped = {3, -7, 0.5, -0.5, 1, -1, kNaN, kInf, -kInf};
    for (const bool clip : {true, false}) {
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(clip ? "clipped" : "unclipped") + (oneSample ? ", one sample at a time" : ""));
            // Without an argument the constructor makes the audio variant, the one that has the
            // clip parameter. A fresh module and harness per combination start again at time zero,
            // with no settings left over.
            UnaryOperator module;
            ModuleHarness harness(module, kBlock);
            changeParameter(module, UnaryOperator::OperatorId, UnaryOperator::Inversion);
            changeParameter(module, UnaryOperator::ClipId, clip ? 1 : 0);
            harness.setInput(0, in);
            // Both calls take a number of samples and yield the results of output 0; they differ
            // only in how the module is driven, in blocks or one sample at a time.
            const std::vector<double> out =
                oneSample ? harness.runSamples(in.size()).samples[0] : harness.runBlocks(in.size()).samples[0];
            const std::vector<double>& expected = clip ? clipped : unclipped;
            for (std::size_t i = 0; i < in.size(); ++i)
                EXPECT_TRUE(sameValue(out[i], expected[i])) << in[i] << " gave " << out[i];
        }
    }
}

// The shared helper first reports all parameters with SQRT chosen, which must leave the name alone
// while 16 already gives 4. It then picks each choice and compares names, and finally tries 26 and
// -1, both of which must leave the last choice in force. The expected 1.289 is cast to Sample so
// that a build with float samples compares it at its own precision.
TEST(UnaryOperatorTest, ChoosingAnOperationRenamesTheModule) {
    // Listed by operation number like kBlockRows, but the names are not the choice texts, so they
    // cannot be taken from that table. An entry left out in the middle would shift the ones after
    // it and leave a null pointer at the end.
    const char* const names[kOperations] = {
        "Inv",  "Reciprocal", "Abs",  "Floor", "Ceil", "Square", "Cube", "Sqrt", "Exp",
        "Log",  "Log 10",     "Sin",  "Cos",   "Tan",  "Asin",   "Acos", "Atan", "Sinh",
        "Cosh", "Tanh",       "Logical Not", "Round", "Truncate", "Precision 1", "Precision 2", "Precision 3"};
    // SQRT of 16; the last operation, PRECISION 3, of 1.2890625.
    one_input_checks::expectChoicesRenameTheModule<UnaryOperator>(
        kOperations, names, kBlock, {UnaryOperator::Sqrt, 16, 4, 1.2890625, static_cast<Sample>(1.289)});
}

// Clipping is switched on for each operation, so the limiting step runs inside the counted blocks
// too. The parameter changes and the first block happen before counting starts and may allocate.
TEST(UnaryOperatorTest, NoAllocationWhileProcessingAudio) {
    // Used only to name the operation in a failure message. The pointers are to string literals,
    // so they stay valid throughout the test.
    const char* names[kOperations];
    for (std::int32_t op = 0; op < kOperations; ++op)
        names[op] = kBlockRows[op].operation;
    one_input_checks::expectNoAllocationForEveryChoice<UnaryOperator>(
        kOperations, names, kInputList, kBlock,
        [](UnaryOperator& module) { changeParameter(module, UnaryOperator::ClipId, 1); });
}

#if VORBEL_HAS_DISCRETE

// Builds an event from the three fields the tests vary and makes it a value event unless told
// otherwise. Payload and reserved are not set here; a test that checks them fills them in itself.
DiscreteEvent eventAt(std::uint32_t offset, double value, std::int32_t kind = DiscreteEvent::kValue) {
    DiscreteEvent e;
    e.kind = kind;
    e.offset = offset;
    e.value = value;
    return e;
}

// Chooses SQRT so that a changed value is easy to tell from an untouched one, then sends four
// events through the discrete variant and compares them field by field.
TEST(UnaryOperatorTest, EventsKeepEverythingButTheValueOfValueEvents) {
    test::EventSource source;
    UnaryOperator module(1);
    ModuleHarness harness(module, kBlock);
    ASSERT_TRUE(source.init(&harness.context(), harness.context().getDSPInfo()));
    test::linkModules(source, 1, module, 0);
    changeParameter(module, UnaryOperator::OperatorId, UnaryOperator::Sqrt);

    // The payload bytes count up from 1, so a byte that is lost, zeroed or moved shows in the
    // comparison. This event shares offset 3 with the next one, which also checks that events at
    // the same offset keep their order.
    DiscreteEvent marked = eventAt(3, 4);
    for (std::size_t i = 0; i < sizeof(marked.payload); ++i)
        marked.payload[i] = static_cast<std::uint8_t>(i + 1);
    marked.reserved = 0x1234;
    // An event of another kind must pass through whole: its 9 stays 9, where the square root would
    // be 3.
    DiscreteEvent other = eventAt(3, 9, 2);
    other.payload[0] = 7;
    // The value event of -4 becomes 0, as SQRT does below zero. The kNoValue event keeps its 2.25
    // instead of becoming 1.5, though the field holds a usable number.
    source.discrete = {marked, other, eventAt(8, -4), eventAt(12, 2.25, DiscreteEvent::kNoValue)};

    std::vector<DiscreteEvent> out;
    // Asks the output port directly for the block at time 0, since the test needs the complete
    // events, payload and reserved field included.
    module.getDiscreteOutput(&module.getChannels(DirectionOutput)[0], 0, out);
    // Fatal, because the loop and the checks after it index the expected arrays, which have four
    // entries, and read out[0] and out[1].
    ASSERT_EQ(out.size(), 4u);
    const double values[] = {2, 9, 0, 2.25};
    const std::int32_t kinds[] = {DiscreteEvent::kValue, 2, DiscreteEvent::kValue, DiscreteEvent::kNoValue};
    const std::uint32_t offsets[] = {3, 3, 8, 12};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].value, values[i]) << i;
        EXPECT_EQ(out[i].kind, kinds[i]) << i;
        EXPECT_EQ(out[i].offset, offsets[i]) << i;
    }
    for (std::size_t i = 0; i < sizeof(marked.payload); ++i)
        ASSERT_EQ(out[0].payload[i], marked.payload[i]) << i;
    EXPECT_EQ(out[0].reserved, 0x1234u);
    EXPECT_EQ(out[1].payload[0], 7);

    // No input events, no output events.
    source.discrete.clear();
    // Emptied so that the four events of the first call cannot be taken for output of the second.
    // The time moves on to kBlock, which makes this a request for the next block and not a repeat
    // of the first.
    out.clear();
    module.getDiscreteOutput(&module.getChannels(DirectionOutput)[0], kBlock, out);
    EXPECT_TRUE(out.empty());
}

// An event on every sample of a large block: the output port holds them
// all in the room it was given.
TEST(UnaryOperatorTest, AnEventOnEverySampleOfALargeBlockAllocatesNothing) {
    // Has to equal the block size inside the helper, because the expected last value below is
    // worked out from it.
    constexpr std::int32_t kBurstBlock = 4096;
    // The helper sends events for samples 4096 to 12287, which fill the second and third blocks:
    // the second is checked for allocations and the third supplies the value returned. Each value
    // ends in one half, so ROUND must change each event.
    const double last = one_input_checks::expectBurstWithoutAllocation<UnaryOperator>(
        UnaryOperator::Round, [](std::uint64_t t) { return static_cast<double>(t) + 0.5; });
    // The last event is at sample 3 * 4096 - 1 = 12287 with the value 12287.5, and floor(12287.5 +
    // 0.5) is 12288, or 3 * 4096. A lost final event would give a smaller number.
    EXPECT_EQ(last, static_cast<double>(3 * kBurstBlock));
}

#endif

} // namespace unary_operator_test
} // namespace kestro
