/*
 * Computes the value of a typed C-like expression, reads numbers in the spellings people type, and
 * takes an assignment apart. evaluate_expression runs a recursive parser that computes as it
 * reads, with no tree in between, in signed 64-bit values. Registers, variables and memory come
 * through the expression_names passed in. The first error wins and ends the parse, and its text
 * comes back in the result. For an assignment, split_assignment cuts the text at its =, and
 * assignment_target_of says what kind of place a left side names, without resolving it or writing
 * to it.
 */
#include "debug_expression.h"

#include <ctype.h>

#include <string_view>

namespace {

bool is_name_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool is_name_part(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Gives no value for empty text, a digit outside the base or a result past 32 bits. In base 8,
// "40" gives 4 * 8 + 0 = 32 and "8" gives nothing.
std::optional<uint32_t> digits_in_base(const std::string& digits, unsigned base)
{
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : isxdigit(static_cast<unsigned char>(c)) ? tolower(c) - 'a' + 10
                                                               : 99;
        if (digit >= int(base)) return std::nullopt;
        value = value * base + unsigned(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return uint32_t(value);
}

// The memory sizes a place can be read as.
struct memory_size_word {
    const char* word;
    unsigned size;
};
constexpr memory_size_word memory_sizes[] = {{"byte", 1}, {"word", 2}, {"dword", 4}};

// Binary operators by precedence, the loosest first, as C has them.
struct binary_operator {
    const char* text;
    int level;
};
// The levels run without a gap from LOOSEST to TIGHTEST_BINARY, as binary() steps through them by
// one; an operator on a new level at either end needs those bounds moved too.
constexpr binary_operator binary_operators[] = {
    {"||", 0}, {"&&", 1}, {"|", 2},  {"^", 3},  {"&", 4},  {"==", 5}, {"!=", 5}, {"<=", 6}, {">=", 6},
    {"<", 6},  {">", 6},  {"<<", 7}, {">>", 7}, {"+", 8},  {"-", 8},  {"*", 9},  {"/", 9},  {"%", 9},
};
constexpr int LOOSEST = 0, TIGHTEST_BINARY = 9;
// Parentheses and unary operators within one another, each a level of the parser's recursion:
// far more than anyone types, and far less than the stack holds.
constexpr int DEEPEST_NESTING = 200;

// The arithmetic of the 64-bit values wraps, as the processor's does, where C's signed arithmetic
// would be undefined (a sum past the largest value, the smallest value negated or divided by -1).
int64_t wrapped(uint64_t value) { return int64_t(value); }

// A parser for one use: binary() handles the operator levels, unary() the prefixes and primary()
// the operands, all moving `at` forward through the text. After an error the values still being
// returned mean nothing.
class expression_parser {
  public:
    expression_parser(const std::string& text, const expression_names& names) : text(text), names(names) {}

    expression_value parse()
    {
        int64_t value = binary(LOOSEST);
        skip_spaces();
        if (error.empty() && at < text.size()) fail("\"" + text.substr(at) + "\" does not belong in the expression");
        if (!error.empty()) return {false, 0, error};
        return {true, value, ""};
    }

  private:
    void skip_spaces()
    {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    bool take(const char* symbol)
    {
        skip_spaces();
        std::string s = symbol;
        if (text.compare(at, s.size(), s) != 0) return false;
        at += s.size();
        return true;
    }
    // Keeps the first error, as later ones may just follow from it. Moving to the end leaves the
    // callers nothing more to read, so the recursion unwinds; the 0 is there so that a caller can
    // write return fail(...).
    int64_t fail(const std::string& why)
    {
        if (error.empty()) error = why;
        at = text.size();
        return 0;
    }

    // The operator here, read as the longest that fits ("<<" before "<"), if it is of `level`.
    const binary_operator* next_operator(int level)
    {
        skip_spaces();
        const binary_operator* longest = nullptr;
        for (const binary_operator& op : binary_operators)
            if (text.compare(at, strlen_of(op.text), op.text) == 0 &&
                (!longest || strlen_of(op.text) > strlen_of(longest->text)))
                longest = &op;
        // The level is tested after the longest match is known. In "a || b" level 2 would
        // otherwise take the first | as its own; instead it sees ||, declines, and leaves it to
        // level 0.
        return longest && longest->level == level ? longest : nullptr;
    }
    static size_t strlen_of(const char* s) { return std::string_view(s).size(); }

    // Each level reads its operands one level tighter. For 2+3*4, level 8 reads 2, finds +, and
    // asks level 9 for the right side, which returns 12, so the result is 14. The loop makes
    // operators of one level group from the left: 10-3-2 is 7-2 = 5.
    int64_t binary(int level)
    {
        if (level > TIGHTEST_BINARY) return unary();
        int64_t left = binary(level + 1);
        while (error.empty()) {
            const binary_operator* op = next_operator(level);
            if (!op) break;
            at += strlen_of(op->text);
            int64_t right = binary(level + 1);
            std::string o = op->text;
            // An operand that failed also arrives as 0, but fail() then keeps the earlier message.
            if ((o == "/" || o == "%") && right == 0) return fail("division by zero");
            // Comparisons and logic give 1 or 0. Shift counts are masked to 0 to 63, as a larger
            // or negative one is undefined in C++; a shift by 64 thus leaves the value as it is.
            // Division by -1 has its own branch because the smallest 64-bit value has no positive
            // counterpart.
            left = o == "||"   ? int64_t(left || right)
                   : o == "&&" ? int64_t(left && right)
                   : o == "|"  ? left | right
                   : o == "^"  ? left ^ right
                   : o == "&"  ? left & right
                   : o == "==" ? int64_t(left == right)
                   : o == "!=" ? int64_t(left != right)
                   : o == "<=" ? int64_t(left <= right)
                   : o == ">=" ? int64_t(left >= right)
                   : o == "<"  ? int64_t(left < right)
                   : o == ">"  ? int64_t(left > right)
                   : o == "<<" ? int64_t(uint64_t(left) << (right & 63))
                   : o == ">>" ? left >> (right & 63)
                   : o == "+"  ? wrapped(uint64_t(left) + uint64_t(right))
                   : o == "-"  ? wrapped(uint64_t(left) - uint64_t(right))
                   : o == "*"  ? wrapped(uint64_t(left) * uint64_t(right))
                   : right == -1 ? (o == "/" ? wrapped(0 - uint64_t(left)) : 0)
                   : o == "/"  ? left / right
                               : left % right;
        }
        return left;
    }

    int64_t unary()
    {
        // Each parenthesis comes back through here, so this one counter covers both kinds of
        // nesting. A plain number is already at depth 1, so 199 parentheses around it pass and 200
        // are refused.
        if (++depth > DEEPEST_NESTING) return fail("the expression is nested too deeply");
        int64_t value = take("-")   ? wrapped(0 - uint64_t(unary()))
                        : take("!") ? int64_t(!unary())
                        : take("~") ? ~unary()
                        : take("+") ? unary()
                                    : primary();
        --depth;
        return value;
    }

    // The text between the brackets is an address for names.address_of, not an expression, so the
    // first ] ends it.
    int64_t memory_at(unsigned size)
    {
        skip_spaces();
        if (!take("[")) return fail("after byte, word or dword comes [SEG:OFF] or [SYMBOL]");
        size_t end = text.find(']', at);
        if (end == std::string::npos) return fail("a [ without its ]");
        std::string place = text.substr(at, end - at);
        at = end + 1;
        std::string why;
        std::optional<uint32_t> linear = names.address_of(trimmed(place), why);
        if (!linear) return fail(why);
        return names.memory(*linear, size);
    }
    static std::string trimmed(const std::string& s)
    {
        size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
        return first == std::string::npos ? "" : s.substr(first, last - first + 1);
    }

    int64_t primary()
    {
        skip_spaces();
        if (at >= text.size()) return fail("an expression ends too soon: \"" + text + "\"");
        if (take("(")) {
            int64_t value = binary(LOOSEST);
            if (!take(")")) return fail("a ( without its )");
            return value;
        }
        if (text[at] == '[') return memory_at(2);
        if (isdigit(static_cast<unsigned char>(text[at]))) {
            size_t end = at;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])))) ++end;
            std::string number = text.substr(at, end - at);
            at = end;
            std::optional<uint32_t> value = typed_number(number);
            if (!value) return fail("\"" + number + "\" is not a number: 32, 0x20 or 20h");
            return *value;
        }
        if (is_name_start(text[at])) {
            size_t end = at;
            while (end < text.size() && is_name_part(text[end])) ++end;
            std::string name = text.substr(at, end - at);
            at = end;
            for (const memory_size_word& size : memory_sizes) {
                if (name != size.word) continue;
                skip_spaces();
                take("ptr");
                return memory_at(size.size);
            }
            // The name goes out with its $, whereas assignment_target_of strips it.
            std::optional<int64_t> value = names.value_of(name);
            if (!value) return fail("no register or variable \"" + name + "\"");
            return *value;
        }
        return fail("\"" + text.substr(at) + "\" is no expression");
    }

    const std::string& text;
    const expression_names& names;
    size_t at = 0;
    int depth = 0;  // of unary operators and parentheses, within one another
    std::string error;
};

}  // namespace

// The text must start with a digit, so FFh is no number and 0FFh is. The order of the tests
// matters: 0x comes first, then a trailing h, then the leading 0, so 040h is 64 while 040 is octal
// 32. `ambiguous` is cleared at the start, so a caller that passes it gets an answer on every
// path.
std::optional<uint32_t> typed_number(const std::string& text, bool* ambiguous)
{
    if (ambiguous) *ambiguous = false;
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return digits_in_base(text.substr(2), 16);
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H'))
        return digits_in_base(text.substr(0, text.size() - 1), 16);
    if (text.size() > 1 && text[0] == '0') return digits_in_base(text.substr(1), 8);
    std::optional<uint32_t> decimal = digits_in_base(text, 10);
    if (ambiguous && decimal && *decimal >= 10) *ambiguous = true;
    return decimal;
}

expression_value evaluate_expression(const std::string& text, const expression_names& names)
{
    return expression_parser(text, names).parse();
}

// Cuts at the first = that stands alone, so "x = y == 1" gives "x " and " y == 1", blanks kept.
// Without such an = there is no value.
std::optional<std::pair<std::string, std::string>> split_assignment(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') continue;
        bool part_of_operator = (i + 1 < text.size() && text[i + 1] == '=') ||
                                (i > 0 && (text[i - 1] == '=' || text[i - 1] == '!' || text[i - 1] == '<' ||
                                           text[i - 1] == '>'));
        if (part_of_operator) {
            ++i;
            continue;
        }
        return std::make_pair(text.substr(0, i), text.substr(i + 1));
    }
    return std::nullopt;
}

std::optional<assignment_target> assignment_target_of(const std::string& text, std::string& error)
{
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    std::string target = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (target.empty()) {
        error = "set needs a place before the =: $REG, a variable, or byte|word|dword [SEG:OFF]";
        return std::nullopt;
    }
    unsigned size = 2;
    std::string place = target;
    for (const memory_size_word& word : memory_sizes) {
        std::string w = word.word;
        // The character after the size word must end it: word[0040:006C] is split, while a
        // variable named word_count stays whole.
        if (place.compare(0, w.size(), w) == 0 && place.size() > w.size() && !is_name_part(place[w.size()])) {
            size = word.size;
            place = place.substr(place.find_first_not_of(' ', w.size()));
            if (place.compare(0, 3, "ptr") == 0) {
                // "word ptr" with nothing after it leaves no place at all.
                size_t after = place.find_first_not_of(' ', 3);
                place = after == std::string::npos ? "" : place.substr(after);
            }
        }
    }
    if (place.empty()) {
        error = "\"" + target + "\" names a size but no place: byte|word|dword [SEG:OFF]";
        return std::nullopt;
    }
    if (place.front() == '[') {
        if (place.back() != ']') {
            error = "a [ without its ]";
            return std::nullopt;
        }
        std::string inside = place.substr(1, place.size() - 2);
        size_t a = inside.find_first_not_of(' '), b = inside.find_last_not_of(' ');
        return assignment_target{assignment_target::kind::memory, a == std::string::npos ? "" : inside.substr(a, b - a + 1),
                                 size};
    }
    // The whole target is tested, not just `place`, so "word total" is refused at its blank.
    for (char c : target)
        if (!is_name_part(c)) {
            error = "\"" + target + "\" is no place to set: $REG, a variable, or byte|word|dword [SEG:OFF]";
            return std::nullopt;
        }
    // A size of 0 means that the width is not decided here; for $ax the name handed on is ax.
    if (target[0] == '$') return assignment_target{assignment_target::kind::register_name, target.substr(1), 0};
    return assignment_target{assignment_target::kind::variable, target, 0};
}
