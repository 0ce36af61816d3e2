// The account of interrupts, fed the simulated PC's events one by one: what each episode says of
// its interrupt, and the keyboard's bytes told with their prefixes.
#include <gtest/gtest.h>

#include "interrupt_account.h"
#include "pc_keyboard.h"

namespace {

using sim::code_owner;
using sim::event_kind;

constexpr uint8_t TIMER = 0x08, KEYBOARD = 0x09, BREAK = 0x1B, DOS = 0x21;
constexpr handler_address PROGRAM_HANDLER = 0x10000129, BIOS_TIMER = 0xF000FEA5, BIOS_KEYBOARD = 0xF000E987;

class Account : public ::testing::Test {
  protected:
    void SetUp() override { account.start([this] { return instructions; }); }

    void event(event_kind kind, code_owner owner, uint8_t number = 0, uint8_t value = 0, uint16_t port = 0,
               uint32_t address = 0)
    {
        account.event({++time, kind, owner, number, value, port, address, {}});
    }
    void taken(uint8_t vector, handler_address handler) { event(event_kind::interrupt, code_owner::bios, vector, 0, 0, handler); }
    void returned(uint8_t vector) { event(event_kind::interrupt_return, code_owner::program, vector); }
    void eoi(code_owner owner) { event(event_kind::port_out, owner, 0, 0x20, 0x20); }
    void byte_read(uint8_t byte) { event(event_kind::port_in, code_owner::program, 0, byte, 0x60); }
    void chained(handler_address to) { event(event_kind::previous_handler_call, code_owner::program, 0, 0, 0, to); }
    void vector_set(uint8_t vector, handler_address to) { event(event_kind::vector_set, code_owner::dos, vector, 0, 0, to); }

    // A tick of the program's handler, chained to the BIOS or acknowledged by the program.
    void tick(bool chain)
    {
        taken(TIMER, PROGRAM_HANDLER);
        if (chain) {
            chained(BIOS_TIMER);
            eoi(code_owner::bios);
        } else {
            eoi(code_owner::program);
        }
        returned(TIMER);
    }

    interrupt_account account;
    sim::clocks time = 0;
    uint64_t instructions = 0;
};

TEST_F(Account, TicksAreCountedFromTheVectorsSettingAndEachChainSaysTheTicksSinceTheLast)
{
    tick(false);  // the BIOS's vector still: counted, and forgotten when the program takes it
    vector_set(TIMER, PROGRAM_HANDLER);
    uint32_t last_chain = 0;
    for (uint32_t n = 1; n <= 17; ++n) {
        bool chain = n == 6 || n == 11 || n == 17;
        tick(chain);
        const interrupt_episode& e = account.just_returned();
        SCOPED_TRACE("tick " + std::to_string(n));
        EXPECT_EQ(e.tick, n);
        EXPECT_TRUE(e.irq);
        EXPECT_EQ(e.irq_number(), 0);
        EXPECT_TRUE(e.program_handler());
        EXPECT_EQ(e.chained, chain);
        ASSERT_EQ(e.eois.size(), 1u);
        EXPECT_EQ(e.eois[0], chain ? code_owner::bios : code_owner::program);
        if (chain) {
            EXPECT_EQ(e.chained_to, BIOS_TIMER);
            EXPECT_EQ(e.ticks_since_last_chain, n - last_chain);
            last_chain = n;
        }
    }
    EXPECT_TRUE(account.under_way().empty());
}

// keydemo's Pause with the BIOS's pause loop: a tick comes inside IRQ 1, whose EOI the BIOS has
// sent already; the tick's own EOI is the tick's, and its instructions are not IRQ 1's. An INT
// raised inside (1Bh, Ctrl+Break) is IRQ 1's own work.
TEST_F(Account, WhatHappensInsideANestedInterruptIsItsOwn)
{
    taken(KEYBOARD, PROGRAM_HANDLER);
    instructions = 10;  // nothing has run yet: the entry's count is 0
    byte_read(0x1D);
    byte_read(0x1D);  // the previous handler reads the same byte again
    chained(BIOS_KEYBOARD);
    eoi(code_owner::bios);
    taken(BREAK, PROGRAM_HANDLER);
    instructions = 14;
    returned(BREAK);
    EXPECT_EQ(account.just_returned().number, BREAK);
    EXPECT_FALSE(account.just_returned().irq);
    taken(TIMER, BIOS_TIMER);
    ASSERT_EQ(account.under_way().size(), 2u);
    EXPECT_EQ(account.irqs_under_way(), 2u);
    EXPECT_EQ(account.under_way().back().depth, 1u);
    instructions = 20;
    eoi(code_owner::bios);
    returned(TIMER);
    const interrupt_episode& tick = account.just_returned();
    EXPECT_EQ(tick.eois.size(), 1u);
    EXPECT_EQ(tick.instructions(), 6u);
    instructions = 25;
    returned(KEYBOARD);
    const interrupt_episode& key = account.just_returned();
    EXPECT_EQ(key.byte.value, 0x1D) << "the first read is the byte";
    EXPECT_EQ(key.byte.meaning, "Ctrl pressed");
    EXPECT_TRUE(key.chained);
    EXPECT_EQ(key.chained_to, BIOS_KEYBOARD);
    EXPECT_EQ(key.eois, std::vector<code_owner>{code_owner::bios}) << "the tick's EOI is not the key's";
    EXPECT_EQ(key.nested, (std::vector<uint8_t>{BREAK, TIMER}));
    EXPECT_EQ(key.instructions(), 25u - 6u) << "the INT's 4 counted, the tick's 6 not";
}

TEST_F(Account, AnIntOfTheProgramIsAnEpisodeButNotAnIrq)
{
    taken(DOS, 0x00700000);
    EXPECT_EQ(account.innermost_irq(), nullptr);
    eoi(code_owner::program);  // with no IRQ under way, nobody's
    returned(DOS);
    EXPECT_EQ(account.just_returned().irq_number(), -1);
    EXPECT_TRUE(account.just_returned().eois.empty());
}

// What the 8259A had in service as a request came decides whether it was held back: by the
// highest priority in service at its own priority or above, and only until that one's EOI.
TEST_F(Account, ARequestIsHeldBackOnlyByAnIrqOfItsPriorityOrAboveInService)
{
    constexpr uint8_t IRQ0_IN_SERVICE = 0x01, IRQ1_IN_SERVICE = 0x02;
    struct request_case {
        const char* what;
        uint8_t vector_in_service;  // the handler under way as the request comes (0: none)
        uint8_t in_service;         // the 8259A's in-service bits then
        uint8_t requested_vector;
        int held_back_by;
    };
    const request_case cases[] = {
        {"a byte during a tick", TIMER, IRQ0_IN_SERVICE, KEYBOARD, 0},
        {"a tick during a tick", TIMER, IRQ0_IN_SERVICE, TIMER, 0},
        {"a tick during a byte: IRQ0 is above IRQ1", KEYBOARD, IRQ1_IN_SERVICE, TIMER,
         interrupt_episode::NOT_HELD_BACK},
        {"a byte after the tick's EOI", TIMER, 0, KEYBOARD, interrupt_episode::NOT_HELD_BACK},
        {"a byte in the main flow", 0, 0, KEYBOARD, interrupt_episode::NOT_HELD_BACK},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.what);
        account.start();
        if (c.vector_in_service) taken(c.vector_in_service, PROGRAM_HANDLER);
        sim::clocks requested = time + 1;
        event(event_kind::irq_requested, code_owner::program, uint8_t(c.requested_vector - TIMER),
              c.in_service);
        if (c.vector_in_service) {
            eoi(code_owner::program);
            returned(c.vector_in_service);
        }
        sim::clocks eoi_time = time - 1;
        taken(c.requested_vector, PROGRAM_HANDLER);
        const interrupt_episode& episode = account.under_way().back();
        EXPECT_EQ(episode.requested_at, requested);
        EXPECT_EQ(episode.held_back_by, c.held_back_by);
        EXPECT_EQ(episode.held_back(), c.held_back_by != interrupt_episode::NOT_HELD_BACK);
        EXPECT_EQ(episode.released_at, episode.held_back() ? eoi_time : 0u);
        returned(c.requested_vector);
        taken(c.requested_vector, PROGRAM_HANDLER);
        EXPECT_FALSE(account.under_way().back().held_back()) << "the request was used up by its taking";
        returned(c.requested_vector);
    }
}

TEST_F(Account, OnlyTheSettingOfVector08hRestartsTheTickCount)
{
    tick(false);
    tick(false);
    vector_set(KEYBOARD, PROGRAM_HANDLER);
    tick(false);
    EXPECT_EQ(account.just_returned().tick, 3u);
    vector_set(TIMER, PROGRAM_HANDLER);
    tick(false);
    EXPECT_EQ(account.just_returned().tick, 1u);
    EXPECT_TRUE(
        interrupt_account::restarts_tick_count({0, event_kind::vector_set, code_owner::dos, TIMER, 0, 0, 0, {}}));
    EXPECT_FALSE(interrupt_account::restarts_tick_count(
        {0, event_kind::vector_set, code_owner::dos, KEYBOARD, 0, 0, 0, {}}));
    EXPECT_FALSE(
        interrupt_account::restarts_tick_count({0, event_kind::interrupt, code_owner::dos, TIMER, 0, 0, 0, {}}));
}

TEST(ScanCodeReader, EachByteIsToldWithThePrefixBeforeIt)
{
    struct byte_case {
        uint8_t byte;
        const char* meaning;
        bool after_e0;
        int pause_position;
    };
    // Ctrl+Pause (E0 46 E0 C6), then Pause (E1 1D 45 E1 9D C5: its second E1h is its fourth
    // byte, and no E0h flag runs through it), then Up after E0h.
    const byte_case bytes[] = {
        {0xE0, "E0 prefix", false, 0},     {0x46, "Break pressed", true, 0},       {0xE0, "E0 prefix", false, 0},
        {0xC6, "Break released", true, 0}, {0xE1, "E1 prefix", false, 1},         {0x1D, "Ctrl pressed", false, 2},
        {0x45, "NumLock pressed", false, 3}, {0xE1, "E1 prefix", false, 4},       {0x9D, "Ctrl released", false, 5},
        {0xC5, "NumLock released", false, 6}, {0xE0, "E0 prefix", false, 0},      {0x48, "Up pressed", true, 0},
        {0xE1, "E1 prefix", false, 1},
    };
    scan_code_reader reader;
    for (const byte_case& c : bytes) {
        SCOPED_TRACE(c.meaning);
        keyboard_byte read = reader.read(c.byte);
        EXPECT_EQ(read.value, c.byte);
        EXPECT_EQ(read.meaning, c.meaning);
        EXPECT_EQ(read.after_e0, c.after_e0);
        EXPECT_EQ(read.pause_position, c.pause_position);
    }
}

}  // namespace
