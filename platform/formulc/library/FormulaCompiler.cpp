/*
 * Turns formula text into a program for a stack machine in a single pass. Parser looks one token
 * ahead with next(), and its methods follow the grammar below by recursive descent, emitting each
 * operator after its operands, so the code comes out in postfix order. Along the way emit() tracks
 * the stack height and enter() the nesting. The first failure writes its position and message into
 * the Result and travels up as false. compile() checks its input, runs the parser and copies the
 * code into one block that release() frees.
 */
#include "platform/formulc/library/FormulaCompiler.h"

#include "platform/formulc/library/Formulc.h"
#include "platform/formulc/library/FunctionRegistry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

// Grammar, lowest precedence first:
//   expression := term { ("+" | "-") term }
//   term       := unary { ("*" | "/") unary }
//   unary      := ("-" | "+") unary | power
//   power      := primary [ "^" unary ]          (right-associative)
//   primary    := number | name | name "(" [ expression { "," expression } ] ")"
//               | "(" expression ")"
// so -2^2 is -(2^2) and 2^-1 is 2^(-1). Each sign, "^", group and call
// counts one level of nesting.

namespace kestro::formulc {
namespace {
namespace compiler {

// A function the compiler knows itself: op selects the form with one or two arguments, index the
// function within that form, and arguments is what call() checks the written count against.
struct BuiltinName {
    const char* name;
    OpCode op;
    std::uint8_t index;
    int arguments;
};

// call() searches this table before the registry, so a registered function with one of these names
// is not reached.
constexpr BuiltinName kBuiltins[] = {
    {"sin", OpCode::Builtin1, FnSin, 1},     {"cos", OpCode::Builtin1, FnCos, 1},
    {"tan", OpCode::Builtin1, FnTan, 1},     {"asin", OpCode::Builtin1, FnAsin, 1},
    {"acos", OpCode::Builtin1, FnAcos, 1},   {"atan", OpCode::Builtin1, FnAtan, 1},
    {"sinh", OpCode::Builtin1, FnSinh, 1},   {"cosh", OpCode::Builtin1, FnCosh, 1},
    {"tanh", OpCode::Builtin1, FnTanh, 1},   {"exp", OpCode::Builtin1, FnExp, 1},
    {"log", OpCode::Builtin1, FnLog, 1},     {"sqrt", OpCode::Builtin1, FnSqrt, 1},
    {"abs", OpCode::Builtin1, FnAbs, 1},     {"floor", OpCode::Builtin1, FnFloor, 1},
    {"ceil", OpCode::Builtin1, FnCeil, 1},   {"atan2", OpCode::Builtin2, FnAtan2, 2},
    {"min", OpCode::Builtin2, FnMin, 2},     {"max", OpCode::Builtin2, FnMax, 2},
    {"pow", OpCode::Builtin2, FnPow, 2},
};

constexpr double kPi = 3.14159265358979323846;

enum class Kind { Number, Name, Plus, Minus, Star, Slash, Caret, Open, Close, Comma, End };

// Covers the bytes from start up to, but not including, end. The next scan begins at end, which is
// why a default token starts the text at 0; number has a meaning only for Kind::Number.
struct Token {
    Kind kind = Kind::End;
    std::size_t start = 0;
    std::size_t end = 0;
    double number = 0.0;
};

// Plain range tests do not depend on the locale, and bytes above 0x7f are never letters.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers are read in the C locale whatever the process's locale is.
double readNumber(const std::string& digits) {
    // Made once and kept. Under a locale with a decimal comma, strtod would stop at the point and
    // read 2.5 as 2.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return std::strtod(digits.c_str(), nullptr);
    return strtod_l(digits.c_str(), nullptr, cLocale);
}

// Serves one parse of one text. A grammar method starts with token_ on the first token of its
// construct and, on success, leaves it on the first token after it. After a failure depth_ and
// inCall_ are not restored, so parsing cannot go on.
class Parser {
public:
    Parser(std::string_view text, std::string_view variables, FormulaCompiler::Result& result)
        : text_(text), variables_(variables), result_(result) {}

    bool parse() {
        if (!next())
            return false;
        if (token_.kind == Kind::End)
            return fail(token_.start, "the formula is empty");
        if (!expression())
            return false;
        // expression() stops at the first token it cannot use, and only the end of the text is
        // right here. "2 3" stops at the 3, "1)" at the parenthesis.
        if (token_.kind == Kind::End)
            return true;
        if (token_.kind == Kind::Comma)
            return fail(token_.start, "comma outside a function call");
        if (token_.kind == Kind::Close)
            return fail(token_.start, "')' without a matching '('");
        return fail(token_.start, "an operator is missing before this");
    }

    std::vector<Instruction> code;
    // The highest number of values on the stack at any one time; 1+2*3 needs 3.
    std::uint32_t maxStack = 0;
    // Bit v is set when the formula uses variables_[v]: with the variables "xyz", x+z gives binary
    // 101, which is 5.
    std::uint32_t variableMask = 0;

private:
    // Returns false in every case, so callers can report and leave in one statement. Text too long
    // for either buffer is cut, not overrun.
    bool fail(std::size_t at, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        char problem[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(problem, sizeof problem, format, args);
        va_end(args);
        result_.errorPosition = static_cast<int>(at);
        std::snprintf(result_.message, sizeof result_.message, "error at byte %zu: %s", at, problem);
        return false;
    }

    std::string_view spelling(const Token& t) const { return text_.substr(t.start, t.end - t.start); }

    bool next() {
        std::size_t i = token_.end;
        while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
            ++i;
        // Assumes a token of one byte, so the cases for single characters only need to set the
        // kind. At the end of the text, end is pulled back to i, and further calls keep yielding
        // Kind::End.
        token_ = Token{Kind::End, i, i + 1, 0.0};
        if (i >= text_.size()) {
            token_.end = i;
            return true;
        }
        const char c = text_[i];
        // A point begins a number only when a digit follows: ".5" is a number, a lone "." an
        // unexpected character.
        if (isDigit(c) || (c == '.' && i + 1 < text_.size() && isDigit(text_[i + 1])))
            return number(i);
        if (isLetter(c)) {
            std::size_t j = i;
            while (j < text_.size() && (isLetter(text_[j]) || isDigit(text_[j])))
                ++j;
            token_ = Token{Kind::Name, i, j, 0.0};
            return true;
        }
        switch (c) {
        case '+': token_.kind = Kind::Plus; return true;
        case '-': token_.kind = Kind::Minus; return true;
        case '*': token_.kind = Kind::Star; return true;
        case '/': token_.kind = Kind::Slash; return true;
        case '^': token_.kind = Kind::Caret; return true;
        case '(': token_.kind = Kind::Open; return true;
        case ')': token_.kind = Kind::Close; return true;
        case ',': token_.kind = Kind::Comma; return true;
        default: break;
        }
        // Printable ASCII is shown as it is and other bytes in hexadecimal. The casts matter where
        // char is signed, since bytes from 0x80 up would be negative.
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
            return fail(i, "unexpected character '%c'", c);
        return fail(i, "unexpected byte 0x%02x", static_cast<unsigned char>(c));
    }

    // digits [ "." digits ] [ ("e" | "E") [ "+" | "-" ] digits ], or "." digits ...
    bool number(std::size_t i) {
        std::size_t j = i;
        while (j < text_.size() && isDigit(text_[j]))
            ++j;
        // Digits after the point may be missing, so "5." is read as 5.
        if (j < text_.size() && text_[j] == '.') {
            ++j;
            while (j < text_.size() && isDigit(text_[j]))
                ++j;
        }
        if (j < text_.size() && (text_[j] == 'e' || text_[j] == 'E')) {
            // k runs ahead over the exponent and j follows only once digits are found: "1e-3" is
            // taken whole, "1e+" is refused.
            std::size_t k = j + 1;
            if (k < text_.size() && (text_[k] == '+' || text_[k] == '-'))
                ++k;
            if (k >= text_.size() || !isDigit(text_[k]))
                return fail(i, "malformed number: the exponent has no digits");
            while (k < text_.size() && isDigit(text_[k]))
                ++k;
            j = k;
        }
        // Without this test "2x" would split into 2 and x, and "1.2.3" into 1.2 and .3; the whole
        // is reported at its start instead.
        if (j < text_.size() && (isLetter(text_[j]) || text_[j] == '.'))
            return fail(i, "malformed number");
        // The digits are copied because strtod needs a terminating zero, which a view into the
        // text does not offer.
        token_ = Token{Kind::Number, i, j, readNumber(std::string(text_.substr(i, j - i)))};
        return true;
    }

    // Appends an instruction that takes pops values off the stack and leaves one. For 1+2*3 the
    // height goes 1, 2, 3, then 2 after the multiplication and 1 after the addition. The unsigned
    // subtraction cannot wrap, because operands are emitted before the instruction that consumes
    // them.
    bool emit(Instruction instruction, std::uint32_t pops, std::size_t at) {
        stack_ = stack_ - pops + 1;
        if (stack_ > FormulaCompiler::kStackSlots)
            return fail(at, "the formula needs more than %d bytes of working memory", FORMULC_AREA_BYTES);
        if (stack_ > maxStack)
            maxStack = stack_;
        code.push_back(instruction);
        return true;
    }

    // Limits the recursion, so that a long run of signs or parentheses cannot exhaust the call
    // stack. The caller lowers depth_ again once the nested part has been parsed.
    bool enter(std::size_t at) {
        if (++depth_ > FORMULC_MAX_DEPTH)
            return fail(at, "nested more than %d levels deep", FORMULC_MAX_DEPTH);
        return true;
    }

    static Instruction op(OpCode code, std::uint8_t index = 0) { return Instruction{code, index, 0, 0, 0, 0.0, nullptr}; }

    bool expression() {
        if (!term())
            return false;
        while (token_.kind == Kind::Plus || token_.kind == Kind::Minus) {
            // Kept because parsing the right operand overwrites token_, while the kind and
            // position are needed afterwards.
            const Token sign = token_;
            if (!next() || !term())
                return false;
            // Emitted before the next operator is looked at, which groups from the left: 8-3-2 is
            // (8-3)-2, so 3.
            if (!emit(op(sign.kind == Kind::Plus ? OpCode::Add : OpCode::Subtract), 2, sign.start))
                return false;
        }
        return true;
    }

    bool term() {
        if (!unary())
            return false;
        while (token_.kind == Kind::Star || token_.kind == Kind::Slash) {
            const Token sign = token_;
            if (!next() || !unary())
                return false;
            // Groups from the left like the sums: 8/4/2 is (8/4)/2, so 1.
            if (!emit(op(sign.kind == Kind::Star ? OpCode::Multiply : OpCode::Divide), 2, sign.start))
                return false;
        }
        return true;
    }

    bool unary() {
        if (token_.kind != Kind::Plus && token_.kind != Kind::Minus)
            return power();
        const Token sign = token_;
        if (!enter(sign.start) || !next() || !unary())
            return false;
        --depth_;
        // A plus sign costs a level of nesting but needs no instruction; a minus replaces the top
        // value by its negative.
        return sign.kind == Kind::Plus || emit(op(OpCode::Negate), 1, sign.start);
    }

    bool power() {
        if (!primary())
            return false;
        if (token_.kind != Kind::Caret)
            return true;
        const Token caret = token_;
        // The exponent is parsed by unary(), which comes back here for a further "^", so 2^3^2 is
        // 2^(3^2) = 512. The level stays taken until the exponent is complete, so each "^" of such
        // a chain nests one deeper.
        if (!enter(caret.start) || !next() || !unary())
            return false;
        --depth_;
        return emit(op(OpCode::Power), 2, caret.start);
    }

    bool primary() {
        const Token t = token_;
        switch (t.kind) {
        case Kind::Number: {
            Instruction constant = op(OpCode::Constant);
            constant.value = t.number;
            return emit(constant, 0, t.start) && next();
        }
        case Kind::Name:
            return name(t);
        case Kind::Open: {
            if (!enter(t.start) || !next())
                return false;
            // A group hides the call around it: in max((,1),2) the first comma is reported as
            // outside a function call, not as a missing value. The old state returns after the
            // group, for the remaining arguments.
            const bool wasCall = inCall_;
            inCall_ = false;
            if (!expression())
                return false;
            inCall_ = wasCall;
            if (!closing(t))
                return false;
            --depth_;
            return next();
        }
        case Kind::Comma:
            if (!inCall_)
                return fail(t.start, "comma outside a function call");
            return fail(t.start, "a value is missing before ','");
        case Kind::End:
            return fail(t.start, "the formula ends where a value is expected");
        default:
            return fail(t.start, "a value is expected here");
        }
    }

    // Checks for ')' without moving past it; the caller lowers depth_ and then advances. The comma
    // case arises from groups only, since call() consumes the commas between its arguments.
    bool closing(const Token& open) {
        if (token_.kind == Kind::Close)
            return true;
        if (token_.kind == Kind::Comma)
            return fail(token_.start, "comma outside a function call");
        if (token_.kind == Kind::End)
            return fail(token_.start, "the '(' at byte %zu is never closed", open.start);
        return fail(token_.start, "an operator or ')' is missing before this");
    }

    bool name(const Token& t) {
        const std::string_view word = spelling(t);
        if (!next())
            return false;
        // A parenthesis decides for a call before variables are considered, so x(1) looks for a
        // function x even when x is a variable.
        if (token_.kind == Kind::Open)
            return call(t, word);
        if (word.size() == 1) {
            const std::size_t v = variables_.find(word[0]);
            if (v != std::string_view::npos) {
                // compile() admits at most three variables, so v is 0 to 2 and the shift stays
                // within the mask.
                variableMask |= 1u << v;
                return emit(op(OpCode::Variable, static_cast<std::uint8_t>(v)), 0, t.start);
            }
        }
        if (word == "pi") {
            Instruction constant = op(OpCode::Constant);
            constant.value = kPi;
            return emit(constant, 0, t.start);
        }
        // A known function without parentheses gets a message of its own; either way the name
        // cannot stand as a value.
        if (FormulaCompiler::isReservedName(word) || FunctionRegistry::find(word).entry >= 0)
            return fail(t.start, "the function %.*s needs its arguments in parentheses", shown(word), word.data());
        return fail(t.start, "unknown name %.*s", shown(word), word.data());
    }

    // The precision for "%.*s", needed because a view has no terminating zero. Names are cut at 48
    // bytes to leave room for the rest of the message.
    static int shown(std::string_view word) { return static_cast<int>(word.size() < 48 ? word.size() : 48); }

    bool call(const Token& t, std::string_view word) {
        Instruction instruction = op(OpCode::Call);
        // Stays -1 until a built-in function matches. Zero would not do as the mark, because the
        // count is compared with it and a call may have no arguments.
        int expected = -1;
        for (const BuiltinName& b : kBuiltins) {
            if (word == b.name) {
                instruction = op(b.op, b.index);
                expected = b.arguments;
            }
        }
        if (expected < 0) {
            const FunctionRegistry::Function f = FunctionRegistry::find(word);
            if (f.entry < 0)
                return fail(t.start, "unknown function %.*s", shown(word), word.data());
            expected = f.argumentCount;
            instruction.argumentCount = static_cast<std::uint8_t>(f.argumentCount);
            instruction.flag = static_cast<std::uint8_t>(f.flag);
            instruction.entry = static_cast<std::uint16_t>(f.entry);
            instruction.function = f.address;
        }
        const Token open = token_;
        if (!enter(open.start) || !next())
            return false;
        const bool wasCall = inCall_;
        inCall_ = true;
        int count = 0;
        // A ')' straight after '(' means no arguments. After a comma the loop demands another
        // expression, so f(1,) fails at the ')'.
        if (token_.kind != Kind::Close) {
            while (true) {
                if (!expression())
                    return false;
                ++count;
                if (token_.kind != Kind::Comma)
                    break;
                if (!next())
                    return false;
            }
        }
        inCall_ = wasCall;
        if (!closing(open))
            return false;
        --depth_;
        // Compared before anything is emitted, so the values an instruction pops are the ones its
        // function takes.
        if (count != expected)
            return fail(t.start, "%.*s takes %d argument%s, not %d", shown(word), word.data(), expected,
                        expected == 1 ? "" : "s", count);
        // A call of no arguments pushes its result; one of n replaces n values by one.
        if (count == 0)
            return emit(instruction, 0, t.start) && next();
        // With atan2(1,2) the height falls from 2 to 1.
        return emit(instruction, static_cast<std::uint32_t>(count), t.start) && next();
    }

    std::string_view text_;
    std::string_view variables_;
    FormulaCompiler::Result& result_;
    Token token_;
    // How many values the code emitted so far leaves on the stack.
    std::uint32_t stack_ = 0;
    int depth_ = 0;
    // True while the innermost open parenthesis belongs to a call. It only chooses the message for
    // a misplaced comma.
    bool inCall_ = false;
};

// Accepts no variables at all, or up to three distinct ASCII letters. find gives the first
// occurrence, so a repeat shows up as a different index: in "xyx" the last x is found at 0, not 2.
bool validVariables(std::string_view variables) {
    if (variables.size() > 3)
        return false;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const char c = variables[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || variables.find(c) != i)
            return false;
    }
    return true;
}

} // namespace compiler
} // namespace

FormulaCompiler::Result FormulaCompiler::compile(std::string_view text, std::string_view variables) {
    Result result;
    if (!compiler::validVariables(variables)) {
        result.errorPosition = 0;
        std::snprintf(result.message, sizeof result.message,
                      "error at byte 0: the variables must be up to three different letters");
        return result;
    }
    // Refused before parsing; a text of exactly FORMULC_MAX_TEXT bytes is still compiled.
    if (text.size() > FORMULC_MAX_TEXT) {
        result.errorPosition = FORMULC_MAX_TEXT;
        std::snprintf(result.message, sizeof result.message, "error at byte %d: the formula is longer than %d bytes",
                      FORMULC_MAX_TEXT, FORMULC_MAX_TEXT);
        return result;
    }
    compiler::Parser parser(text, variables, result);
    // The parser has already written the position and message into result, which goes back without
    // a program.
    if (!parser.parse())
        return result;

    // Header and instructions share one allocation, so the program is a single pointer to hand on
    // and to free.
    const std::size_t bytes = sizeof(FormulaProgram) + parser.code.size() * sizeof(Instruction);
    auto* memory = new (std::nothrow) std::byte[bytes];
    if (memory == nullptr) {
        result.errorPosition = 0;
        std::snprintf(result.message, sizeof result.message, "error at byte 0: out of memory");
        return result;
    }
    auto* program = new (memory) FormulaProgram{static_cast<std::uint32_t>(parser.code.size()), parser.maxStack,
                                                parser.variableMask, 0};
    std::memcpy(static_cast<void*>(program->instructions()), parser.code.data(),
                parser.code.size() * sizeof(Instruction));
    result.program = program;
    result.variableCount = static_cast<std::uint32_t>(variables.size());
    return result;
}

// The block was allocated as an array of std::byte and has to be freed as one, not as a
// FormulaProgram. Null is allowed and does nothing.
void FormulaCompiler::release(const FormulaProgram* program) {
    delete[] reinterpret_cast<const std::byte*>(program);
}

// Covers the constant pi as well as the built-in functions. The comparison is exact, so "Sin" is
// not reserved.
bool FormulaCompiler::isReservedName(std::string_view name) {
    if (name == "pi")
        return true;
    for (const compiler::BuiltinName& b : compiler::kBuiltins)
        if (name == b.name)
            return true;
    return false;
}

} // namespace kestro::formulc
