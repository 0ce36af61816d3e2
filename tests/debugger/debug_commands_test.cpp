// The debugger's command line: what each form means, and what each mistake says.
#include "debug_commands.h"

#include <gtest/gtest.h>

namespace {

// Checks the parser of the debugger's command line and its help from the outside. Two tables drive
// most of it: a row pairs a typed line with either the command it must become or a piece of the
// message it must bring. The lines go through parse_command, whose result holds an ok flag, a
// command and an error text, and the loops compare these with the row. Single expectations cover
// topics, breakpoint lists, formats, units and conditions, which the rows have no columns for. The
// last test holds the help text against the command table, so a new command needs its usage listed
// there.
struct parsed_case {
    const char* line;
    command_kind kind;
    // Its meaning goes with the kind: the line in "break irq 1", the bytes watched in "awatch
    // 0040:001A 2", the steps in "si 30". 0 stands where no number was typed, except that stepi
    // and nexti then expect 1.
    uint32_t number;
    // A place is either a symbol with a displacement or a segment with an offset. The row leaves
    // the unused pair at "" and 0, and the loop checks that the parser does too.
    const char* symbol;
    uint32_t displacement;
    uint16_t segment, offset;
};

TEST(DebugCommands, EachFormAsTyped)
{
    // The bases differ by position: both halves of SEG:OFF are hex without any mark, so 1000:0129
    // is 0x1000 and 0x0129, while a lone number is decimal unless marked, so port 96 is 96 but
    // port 20h is 32.
    const parsed_case cases[] = {
        {"break timer_tick_handler", command_kind::break_code, 0, "timer_tick_handler", 0, 0, 0},
        {"b timer_tick_handler_body+12", command_kind::break_code, 0, "timer_tick_handler_body", 12, 0, 0},
        {"break 1000:0129", command_kind::break_code, 0, "", 0, 0x1000, 0x0129},
        {"break f000:fea5", command_kind::break_code, 0, "", 0, 0xF000, 0xFEA5},
        {"break irq 1", command_kind::break_irq, 1, "", 0, 0, 0},
        {"break int 21h", command_kind::break_int, 0x21, "", 0, 0, 0},
        {"break int 0x1c", command_kind::break_int, 0x1C, "", 0, 0, 0},
        {"break port 20h", command_kind::break_port, 0x20, "", 0, 0, 0},
        {"break port 96", command_kind::break_port, 96, "", 0, 0, 0},
        {"watch chain_accumulator", command_kind::watch, 0, "chain_accumulator", 0, 0, 0},
        {"rwatch tick_count", command_kind::rwatch, 0, "tick_count", 0, 0, 0},
        {"awatch 0040:001A 2", command_kind::awatch, 2, "", 0, 0x0040, 0x001A},
        {"rwatch 0040:006C 4 if 1", command_kind::rwatch, 4, "", 0, 0x0040, 0x006C},
        {"continue", command_kind::continue_run, 0, "", 0, 0, 0},
        {"c", command_kind::continue_run, 0, "", 0, 0, 0},
        {"stepi", command_kind::stepi, 1, "", 0, 0, 0},
        {"si 30", command_kind::stepi, 30, "", 0, 0, 0},
        {"nexti", command_kind::nexti, 1, "", 0, 0, 0},
        {"ni 0x10", command_kind::nexti, 16, "", 0, 0, 0},
        {"finish", command_kind::finish, 0, "", 0, 0, 0},
        {"until-interrupt", command_kind::until_interrupt, 0, "", 0, 0, 0},
        {"x 0040:006C", command_kind::examine, 0, "", 0, 0x0040, 0x006C},
        {"x/4w 0040:001E", command_kind::examine, 4, "", 0, 0x0040, 0x001E},
        {"x/8 tick_count", command_kind::examine, 8, "tick_count", 0, 0, 0},
        {"  quit  ", command_kind::quit, 0, "", 0, 0, 0},
    };
    for (const parsed_case& c : cases) {
        parsed_command parsed = parse_command(c.line);
        // ASSERT leaves the test at the first line refused, so the fields of a failed parse are
        // not compared; the rows after it then go unchecked.
        ASSERT_TRUE(parsed.ok) << c.line << ": " << parsed.error;
        EXPECT_EQ(parsed.command.kind, c.kind) << c.line;
        EXPECT_EQ(parsed.command.number, c.number) << c.line;
        EXPECT_EQ(parsed.command.where.symbol, c.symbol) << c.line;
        EXPECT_EQ(parsed.command.where.displacement, c.displacement) << c.line;
        EXPECT_EQ(parsed.command.where.segment, c.segment) << c.line;
        EXPECT_EQ(parsed.command.where.offset, c.offset) << c.line;
    }
}

TEST(DebugCommands, InfoTopicsHelpDeleteAndTheUnitOfX)
{
    EXPECT_EQ(parse_command("info pic").command.topic, "pic");
    // Short forms come back as the full topic, so code that acts on a topic need not know "r" or
    // "b". The same goes for a command's short name after help: "c" gives "continue".
    EXPECT_EQ(parse_command("i r").command.topic, "registers");
    EXPECT_EQ(parse_command("info b").command.topic, "breakpoints");
    // A missing topic is accepted and comes back empty; an unknown one, as in "info nothing", is a
    // mistake.
    EXPECT_EQ(parse_command("info").command.topic, "");
    EXPECT_EQ(parse_command("help finish").command.topic, "finish");
    EXPECT_EQ(parse_command("help c").command.topic, "continue");
    EXPECT_EQ(parse_command("delete 2 3").command.breakpoints, (std::vector<uint32_t>{2, 3}));
    // An empty list is a valid parse, so whoever runs the command must tell a bare delete from one
    // with numbers.
    EXPECT_TRUE(parse_command("delete").command.breakpoints.empty());
    // The sizes are gdb's: h two bytes, w four.
    EXPECT_EQ(parse_command("x/4h tick_count").command.unit, examine_unit::words);
    EXPECT_EQ(parse_command("x/4w tick_count").command.unit, examine_unit::doublewords);
    // The letters after the count are told apart by which they are: here x is the format and b the
    // unit. In "x/2dh" the count 2 ends at the d, and the h is a unit, not the hex mark it would
    // be in "20h".
    EXPECT_EQ(parse_command("x/4xb 0000:0020").command.format, 'x');
    EXPECT_EQ(parse_command("x/2dh tick_count").command.format, 'd');
    EXPECT_EQ(parse_command("x/8i timer_tick_handler").command.format, 'i');
    EXPECT_EQ(parse_command("x/8i timer_tick_handler").command.number, 8u);
    EXPECT_EQ(parse_command("x/2dh tick_count").command.number, 2u);
    // The format after the slash is cut off before the expression starts, and the expression is
    // kept as text, not evaluated here.
    EXPECT_EQ(parse_command("p/x $ax + 1").command.expression, "$ax + 1");
    EXPECT_EQ(parse_command("set var tick_count = 0").command.expression, "tick_count = 0");
    EXPECT_EQ(parse_command("break int 16h if ah == 1").command.condition, "ah == 1");
    // The size and the condition share one line: 4 is taken as the size, and what follows "if" is
    // kept whole, with its own brackets and numbers.
    EXPECT_EQ(parse_command("rwatch 0040:006C 4 if byte [0040:006C] > 2").command.condition, "byte [0040:006C] > 2");
    EXPECT_EQ(parse_command("x/16b tick_count").command.unit, examine_unit::bytes);
    EXPECT_EQ(parse_command("x tick_count").command.unit, examine_unit::bytes);
}

struct mistake_case {
    const char* line;
    // A fragment to be found anywhere in the message, so the wording around it may change without
    // breaking the test.
    const char* says;
};

TEST(DebugCommands, EachMistakeSaysWhatIsWrong)
{
    // Several rows sit just past a limit: irq 8 after 7, int 100h after FFh, port 10000h after
    // FFFFh. "x/0w" shows that a typed count of 0 is refused, although a command without a count
    // carries 0.
    const mistake_case cases[] = {
        {"", "no command"},
        {"frobnicate", "unknown command \"frobnicate\": \"help\" lists the commands"},
        {"break", "break needs a place"},
        {"break irq 8", "irq 8 out of range: the 8259A's lines are 0 to 7"},
        {"break int 100h", "int 100h out of range"},
        {"break port 10000h", "port 10000h out of range"},
        {"break irq one", "\"one\" is not a number"},
        {"break irq", "usage: break irq N"},
        {"break 1:2:3", "is no address"},
        {"break 10000:0000", "out of range: segment and offset are 0000 to FFFF"},
        {"x 0040:10000", "out of range"},
        {"break 9tick", "neither a symbol nor SEG:OFF"},
        {"break tick_count+x", "after + comes a number"},
        {"x/0w tick_count", "the format is /NFU"},
        {"x/4q tick_count", "the format is /NFU"},
        {"x", "usage: x"},
        {"stepi 0", "usage: stepi"},
        {"stepi many", "usage: stepi"},
        {"continue now", "usage: continue [N]"},
        {"finish now", "finish takes nothing after it"},
        {"break int 16h if", "needs a condition"},
        {"watch 0040:006C 3", "a watch is of 1, 2 or 4 bytes"},
        {"set", "usage: set"},
        {"ignore 1", "usage: ignore"},
        {"info nothing", "no info on \"nothing\""},
        {"help frobnicate", "unknown command \"frobnicate\""},
        {"watch", "usage: watch VARIABLE"},
        {"rwatch", "usage: rwatch VARIABLE"},
        {"awatch 0040:001A 3", "a watch is of 1, 2 or 4 bytes"},
        {"rwatch tick_count 2 4", "usage: rwatch"},
        {"awatch tick_count if", "needs a condition"},
        {"delete one", "\"one\" is no breakpoint number"},
    };
    for (const mistake_case& c : cases) {
        parsed_command parsed = parse_command(c.line);
        EXPECT_FALSE(parsed.ok) << c.line;
        // find gives npos when the fragment is absent; the whole message is then printed, to show
        // what was said instead.
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.line << " said: " << parsed.error;
    }
}

TEST(DebugCommands, HelpListsEveryCommandWithinEightyColumns)
{
    std::vector<std::string> lines = help_lines("");
    for (const command_description& command : debug_command_table()) {
        bool listed = false;
        // rfind with position 0 can match at the start alone, so this asks whether the line begins
        // with the usage text; a mention further along does not count.
        for (const std::string& line : lines) listed |= line.rfind(command.usage, 0) == 0;
        EXPECT_TRUE(listed) << command.name;
    }
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
