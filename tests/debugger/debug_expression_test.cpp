// The debugger's expressions, as print, set and a breakpoint's condition read them: the numbers
// of a command-line debugger and of the PC's tools, C's precedence, names and memory through the
// debugger's hooks, and each mistake in a sentence.
#include "debug_expression.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A machine of a few names: AH = 1, tick_count = 300, and memory whose byte at n is n & 0xFF.
expression_names fixture_names()
{
    expression_names names;
    // An empty optional means the name is unknown, which the evaluator must turn into its own
    // message: the row "nothing" below expects one that quotes the name.
    names.value_of = [](const std::string& name) -> std::optional<int64_t> {
        // Both spellings of the register are listed, so the lookup succeeds whether or not the
        // evaluator strips the $ before asking.
        static const std::map<std::string, int64_t> values = {{"ah", 1}, {"$ah", 1}, {"tick_count", 300}};
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    // Unlike value_of, this hook words its own failure, and the text must reach the user: the row
    // for [1234:5678] looks for "no such place".
    names.address_of = [](const std::string& place, std::string& error) -> std::optional<uint32_t> {
        if (place == "0040:006C") return 0x46C;
        error = "no such place: " + place;
        return std::nullopt;
    };
    names.memory = [](uint32_t linear, unsigned size) {
        int64_t value = 0;
        // The lowest address gives the lowest byte, as on the x86: a word at 0x46C joins 0x6C and
        // 0x6D into 0x6D6C. Widening before the shift keeps the upper bytes in place even for a
        // size above 4.
        for (unsigned i = 0; i < size; ++i) value |= int64_t((linear + i) & 0xFF) << (8 * i);
        return value;
    };
    return names;
}

struct value_case {
    const char* text;
    int64_t value;
};

TEST(DebugExpression, NumbersOperatorsNamesAndMemory)
{
    // As in C, == binds tighter than &, so "7 & 3 == 3" is 7 & 1, which is 1, and a leading zero
    // means octal, so "040" is 32. A bracket without a size reads a word. Dividing the lowest
    // 64-bit value by -1 overflows in C++ itself, so the evaluator has to handle that pair apart
    // to give the values expected here.
    const value_case cases[] = {
        {"32", 32}, {"0x20", 32}, {"20h", 32}, {"040", 32}, {"0", 0}, {"0FFh", 255},
        {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"10 - 4 - 3", 3}, {"1 << 4 | 1", 17}, {"7 & 3 == 3", 1},
        {"-1", -1}, {"!0", 1}, {"~0 & 0xFF", 255}, {"5 % 3", 2}, {"2 < 3 && 3 <= 3", 1}, {"1 > 2 || 0", 0},
        {"ah == 1", 1}, {"$ah + tick_count", 301}, {"byte [0040:006C]", 0x6C}, {"word [0040:006C]", 0x6D6C},
        {"dword ptr [0040:006C]", 0x6F6E6D6C}, {"[0040:006C]", 0x6D6C},
        // 64-bit arithmetic wraps as two's complement does, at either end and for each operator.
        {"(1 << 63) - 1", INT64_MAX}, {"(1 << 63) - 1 + 1", INT64_MIN}, {"-(1 << 63)", INT64_MIN},
        {"(1 << 62) * 4", 0}, {"(1 << 63) / -1", INT64_MIN}, {"(1 << 63) % -1", 0}, {"7 / -1", -7},
    };
    for (const value_case& c : cases) {
        expression_value result = evaluate_expression(c.text, fixture_names());
        EXPECT_TRUE(result.ok) << c.text << ": " << result.error;
        EXPECT_EQ(result.value, c.value) << c.text;
    }
}

struct mistake_case {
    const char* text;
    // Matched as a part of the message; the table of assignment mistakes further down uses this
    // type too.
    const char* says;
};

TEST(DebugExpression, EachMistakeSaysWhatIsWrong)
{
    // Nesting deeper than a learner types, each level a call of the parser within the last.
    const std::string deep_parentheses(100000, '('), deep_negation(100000, '-');
    // The first two rows point into the strings above, which therefore have to outlive the table.
    const mistake_case cases[] = {
        {deep_parentheses.c_str(), "nested too deeply"}, {deep_negation.c_str(), "nested too deeply"},
        {"", "ends too soon"},          {"1 +", "ends too soon"},
        {"(1 + 2", "a ( without its )"}, {"nothing", "no register or variable \"nothing\""},
        {"1 / 0", "division by zero"},   {"9z", "is not a number"},
        {"byte 0040:006C", "comes [SEG:OFF]"}, {"[1234:5678]", "no such place"},
        {"1 2", "does not belong"},
    };
    for (const mistake_case& c : cases) {
        expression_value result = evaluate_expression(c.text, fixture_names());
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << c.text << " said: " << result.error;
    }
}

TEST(DebugExpression, BareNumbersThatReadOtherwiseInHexAreMarked)
{
    bool ambiguous = false;
    // Read as hex, 20 would be 32, so the flag is raised though the value stays decimal.
    EXPECT_EQ(typed_number("20", &ambiguous), 20u);
    EXPECT_TRUE(ambiguous);
    // 7 is the same in both bases. The flag is still true from the call before, so this also
    // checks that the function clears it and does not merely set it.
    EXPECT_EQ(typed_number("7", &ambiguous), 7u);
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(typed_number("20h", &ambiguous), 0x20u);
    EXPECT_FALSE(ambiguous);
    EXPECT_FALSE(typed_number("0x"));
    // Too large for 32 bits, whose highest value is 4294967295; the number is refused, not cut
    // down.
    EXPECT_FALSE(typed_number("99999999999"));
}

TEST(DebugExpression, AssignmentsSplitAtTheirOneEqualsSign)
{
    // The first = stands alone and splits the text, while the == after it stays in the right half.
    // Both halves keep their spaces, so trimming is left to what reads them next.
    auto parts = split_assignment("var_x = ah == 1");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "var_x ");
    EXPECT_EQ(parts->second, " ah == 1");
    EXPECT_FALSE(split_assignment("ah == 1"));
    std::string error;
    auto memory = assignment_target_of(" word [1000:07AF] ", error);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->what, assignment_target::kind::memory);
    // The name is the text inside the brackets, without the size word, which has become the 2 in
    // size; the spaces around the target are dropped.
    EXPECT_EQ(memory->name, "1000:07AF");
    EXPECT_EQ(memory->size, 2u);
    auto reg = assignment_target_of("$ip", error);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->what, assignment_target::kind::register_name);
    // The $ is taken off here, so later code sees the bare register name.
    EXPECT_EQ(reg->name, "ip");
    const mistake_case mistakes[] = {
        {"1 + 2", "is no place to set"},
        {"word ptr", "names a size but no place"},
        {"dword ptr   ", "names a size but no place"},
        {"byte [1000:0010", "a [ without its ]"},
    };
    for (const mistake_case& c : mistakes) {
        // The string is shared by the rows, so without clearing it a message left by an earlier
        // row could pass for this one's.
        error.clear();
        EXPECT_FALSE(assignment_target_of(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " said: " << error;
    }
}

}  // namespace
