#!/usr/bin/env python3
"""The debugger of the real .COM in headless runs (--commands): breakpoints on a handler, a port,
an IRQ and a variable stop where they should, finish counts a tick's instructions as the
interrupt-cost benchmark does, the machine's views agree with one another, and mistakes say what
is wrong and change nothing.

Usage: debugger_test.py PCSIM INTERRUPT_COST_BENCHMARK DOS_DIR TEST_NAME"""
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

PCSIM, BENCHMARK, DOS_DIR = sys.argv[1:4]
TIMERDEMO_KEYS = "0.5:Enter +2:Esc"
FINISH = re.compile(r"returned: (\d+) instructions from its entry to its IRET(, with a call of the previous handler)?")
STOP_TIME = re.compile(r"\(at (\d+\.\d+) s\)$")


def debug(program, keys, *commands, binary=True, time_limit=10):
    arguments = [PCSIM, "--headless", "--time-limit", str(time_limit), "--keys", keys, "--commands",
                 "; ".join(commands)]
    if binary:
        arguments.append("--binary")
    run = subprocess.run(arguments + [program], capture_output=True, text=True, timeout=120)
    return run, run.stdout.splitlines()


def said_after(lines, command):
    """What each use of `command` said, up to the next command."""
    answers, current = [], None
    for line in lines:
        if line.startswith("(pcsim) "):
            current = [] if line == "(pcsim) " + command else None
            if current is not None:
                answers.append(current)
        elif current is not None:
            current.append(line)
    return answers


def benchmark_counts():
    run = subprocess.run([BENCHMARK, f"{DOS_DIR}/TIMERDEM.COM", f"{DOS_DIR}/KEYDEMO.COM"], capture_output=True,
                         text=True, timeout=300)
    counts = {}
    for line in run.stdout.splitlines():
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if len(cells) == 3 and cells[1].isdigit():
            counts[cells[0]] = int(cells[1])
    return counts


def test_finish_counts_a_tick_as_the_cost_benchmark_does():
    counts = benchmark_counts()
    ordinary, chaining = counts.get("timer tick, ordinary"), counts.get("timer tick, chaining to the BIOS")
    check(ordinary and chaining, f"the benchmark's table has no single count for both kinds of tick: {counts}")
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", *["continue", "finish"] * 13)
    seen = {"ordinary": set(), "chaining": set()}
    for answer in said_after(lines, "finish"):
        found = [FINISH.search(line) for line in answer if FINISH.search(line)]
        check(len(found) == 1, f"finish did not say how many instructions: {answer}")
        seen["chaining" if found[0].group(2) else "ordinary"].add(int(found[0].group(1)))
    check(seen == {"ordinary": {ordinary}, "chaining": {chaining}},
          f"finish counted {seen}; the benchmark: ordinary {ordinary}, chaining {chaining}")


def test_break_port_20h_stops_right_after_the_programs_eoi():
    commands = ["break timer_tick_handler", "continue", "delete", "break port 20h", "continue"]
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, *commands)
    stop = said_after(lines, "continue")[1]
    check(any("port 20h written: 20h by the program" in line for line in stop), f"the stop: {stop}")
    where = [re.match(r"=> 1000:([0-9A-F]{4}) <timer_tick_handler_body\+\d+>", line) for line in stop]
    where = [found for found in where if found]
    check(where, f"the stop is not in the tick handler's body: {stop}")
    # The same run again, deterministic: the two bytes before the stop are the OUT that wrote the
    # EOI, E6 20 (out 20h, al).
    before = f"1000:{int(where[0].group(1), 16) - 2:04X}"
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, *commands, f"x/2b {before}")
    memory = said_after(lines, f"x/2b {before}")[0]
    check(any("E6 20" in line for line in memory), f"no OUT 20h before the stop: {memory}")


def test_break_irq_1_stops_for_each_byte_of_pause_with_irq_1_in_service():
    keys = "0.5:Enter 1.5:Pause 3:Esc"
    run, lines = debug("keydemo", keys, "break irq 1", *["continue", "info pic"] * 12)
    pause_stops = 0
    for stop, pic in zip(said_after(lines, "continue"), said_after(lines, "info pic")):
        time = [STOP_TIME.search(line) for line in stop if STOP_TIME.search(line)]
        if not time or not 1.4 < float(time[0].group(1)) < 2.9:
            continue
        pause_stops += 1
        check(any("keyboard_filter_handler" in line for line in stop), f"not at the program's handler: {stop}")
        check(any(re.match(r"\s*1\s+09h\s+keyboard\s+0\s+\d\s+1", line) for line in pic),
              f"IRQ 1 not in service at the stop: {pic}")
    check(pause_stops == 6, f"{pause_stops} stops for the six bytes of Pause")
    check(run.returncode == 0, f"the run did not end as the program does: {run.returncode} {run.stderr}")


def test_watch_stops_at_each_change_of_chain_accumulator():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "delete",
                       "watch chain_accumulator", *["continue"] * 8)
    changes = []
    for stop in said_after(lines, "continue")[1:]:
        old = [line for line in stop if line.startswith("Old value = ")]
        new = [line for line in stop if line.startswith("New value = ")]
        check(old and new, f"a stop without the values: {stop}")
        changes.append((int(old[0].split()[3][:-1], 16), int(new[0].split()[3][:-1], 16)))
    check(len(changes) == 8, f"{len(changes)} stops for 8 continues")
    for old, new in changes:
        # Each tick adds the PIT count; a tick that chains takes 65536 off again.
        check(new == old + 11931 or new == old - 65536, f"chain_accumulator went from {old} to {new}")
    check(sum(1 for old, new in changes if new == old - 65536) >= 1, "no chaining tick among the changes")


WATCH_TITLE = re.compile(r"^(Read|Access) watchpoint (\d+): .* (read|written|read and written) by "
                         r"1000:([0-9A-F]{4}) <([A-Za-z_]+)(?:\+\d+)?>\s+((?:[0-9A-F]{2} )+)\s*(.*?) \(at ")
VALUE = re.compile(r"^(Value|Old value|New value) = [0-9A-F]+h \((\d+)\)$")


def access_stops(lines, command="continue"):
    """Each stop of a read or access watch: (title match, {"Value": n, ...}, the offset stopped at)."""
    stops = []
    for stop in said_after(lines, command):
        titles = [WATCH_TITLE.match(line) for line in stop if WATCH_TITLE.match(line)]
        values = {found.group(1): int(found.group(2)) for found in map(VALUE.match, stop) if found}
        where = [re.match(r"=> 1000:([0-9A-F]{4}) ", line) for line in stop]
        where = [int(found.group(1), 16) for found in where if found]
        if titles:
            stops.append((titles[0], values, where[0] if where else None))
    return stops


def test_rwatch_and_awatch_on_tick_count_stop_after_each_read_and_write_in_the_tick_handler():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "rwatch tick_count", *["continue"] * 3, "info breakpoints",
                       "delete", "awatch tick_count", *["continue"] * 4, "delete", "continue")
    reads = access_stops(lines)[:3]
    check(len(reads) == 3, f"{len(reads)} stops of rwatch for 3 continues:\n" + "\n".join(lines))
    for (title, values, stopped_at), count in zip(reads, range(3)):
        # The handler's read, and the stop right after that instruction, with the value it read.
        check(title.group(3) == "read" and title.group(5) == "timer_tick_handler_body" and
              "byte ptr [tick_count]" in title.group(7) and title.group(7).startswith("mov al"),
              f"not the handler's read: {title.group(0)}")
        check(stopped_at == int(title.group(4), 16) + len(title.group(6).split()),
              f"the stop is not right after the reading instruction: {title.group(0)}, at {stopped_at:04X}")
        check(values == {"Value": count}, f"the tick's read {count}: {values}")
    listed = said_after(lines, "info breakpoints")[0]
    check(any(re.match(r"1\s+read watch\s+3\s+tick_count \(1 byte at 1000:[0-9A-F]{4}\)", line) for line in listed),
          f"info breakpoints: {listed}")
    # awatch, from just after the read of 2: the write of 3 in the same tick, then the next tick's
    # read and write.
    accesses = access_stops(lines)[3:7]
    kinds = [(title.group(1), title.group(3), values) for title, values, _ in accesses]
    check(kinds == [("Access", "written", {"Old value": 2, "New value": 3}), ("Access", "read", {"Value": 3}),
                    ("Access", "written", {"Old value": 3, "New value": 4}), ("Access", "read", {"Value": 4})],
          f"awatch's stops: {kinds}")
    # Deleted, it stops no more: the program runs to its end.
    check(said_after(lines, "continue")[-1][0].startswith("the program ended with exit code 0"),
          f"after delete: {said_after(lines, 'continue')[-1]}")


def test_read_watches_take_conditions_and_ignore_counts():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "rwatch tick_count if tick_count == 5", "continue",
                       "delete", "awatch tick_count", "ignore 2 3", "continue", "info breakpoints")
    first = access_stops(lines)[0]
    check(first[1] == {"Value": 5}, f"the condition's stop: {first[0].group(0)} {first[1]}")
    # From just after the read of 5, three accesses pass (the write of 6, the read of 6, the write
    # of 7): the fourth, the read of 7, stops.
    passed = access_stops(lines)[1]
    check(passed[0].group(3) == "read" and passed[1] == {"Value": 7},
          f"after ignore 2 3: {passed[0].group(0)} {passed[1]}")
    check(any(re.match(r"2\s+acc watch\s+4\s", line) for line in said_after(lines, "info breakpoints")[0]),
          f"the hits, the passed ones counted: {said_after(lines, 'info breakpoints')}")


def test_a_read_watch_on_one_byte_stops_for_a_wider_access_that_begins_before_it():
    # The start's clearing of the dword chain_accumulator, an AND of it with 0, reads its third
    # byte too: an access counts where any of its bytes is watched, not only its first.
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "rwatch chain_accumulator+2 1", "continue")
    stops = access_stops(lines)
    check(stops and "dword ptr [chain_accumulator]" in stops[0][0].group(7) and stops[0][1] == {"Value": 0},
          f"no stop for the dword's read: {lines}")


def test_a_watch_on_the_bios_data_area_sees_the_programs_instructions_not_the_bioss_cxx():
    # The console reads the screen's columns (0040:004A) with a far read of its own; the keyboard
    # buffer's head (0040:001A) only the BIOS's INT 16h and INT 09h read and write, as C++ code:
    # no instruction of the program touches it, so its watch never stops, key or no key.
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "rwatch 0040:004A 2", "awatch 0040:001A 2", "continue",
                       "continue", "info breakpoints")
    columns = access_stops(lines)
    check(len(columns) == 1 and columns[0][0].group(2) == "1" and columns[0][1] == {"Value": 80} and
          "es:[0x4a]" in columns[0][0].group(7), f"the console's far read of the columns: {lines}")
    check(said_after(lines, "continue")[1][0].startswith("the program ended with exit code 0"),
          f"a stop for the keyboard buffer's head: {said_after(lines, 'continue')[1]}")
    check(any(re.match(r"2\s+acc watch\s+0\s+\(2 bytes at 0040:001A\)", line)
              for line in said_after(lines, "info breakpoints")[0]), f"{said_after(lines, 'info breakpoints')}")


def test_the_vector_table_before_and_after_and_the_tick_count_two_ways():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "info ivt",
                       "x/4b 0040:006C", "info bda", "delete", "continue", "info ivt")
    during, after = said_after(lines, "info ivt")
    check(re.search(r"08h.*1000:[0-9A-F]{4} program.*timer_tick_handler", during[8]), f"08h while it runs: {during[8]}")
    check(re.search(r"08h.*F000:FEA5 BIOS", after[8]) and "program" not in after[8], f"08h after the end: {after[8]}")
    check(any("the program ended with exit code 0" in line for line in lines), "the end was not a last stop")
    memory = said_after(lines, "x/4b 0040:006C")[0]
    ticks = int("".join(reversed(memory[-1].split()[1:5])), 16)
    bda = [line for line in said_after(lines, "info bda")[0] if line.startswith("tick count")]
    check(bda and f"= {ticks} =" in bda[0], f"x says {ticks} ticks, info bda: {bda}")


def test_mistakes_say_what_is_wrong_and_change_nothing():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "frobnicate", "break no_such_symbol", "break 1:2:3",
                       "x 10000:0000", "watch timer_tick_handler", "break irq 9", "break F000:FEA5",
                       "rwatch nothing", "awatch 0040:001A 3", "rwatch timer_tick_handler", "info breakpoints")
    text = "\n".join(lines)
    for said in ['unknown command "frobnicate"', 'no symbol "no_such_symbol" in the program', "is no address",
                 "out of range", "is code, not a variable", "irq 9 out of range",
                 "F000:FEA5 is the BIOS's code, which runs as C++", 'no symbol "nothing" in the program',
                 "a watch is of 1, 2 or 4 bytes", '"timer_tick_handler" is code, not a variable',
                 "No breakpoints or watchpoints."]:
        check(said in text, f"not said: {said}\n{text}")
    check(run.returncode == 0, f"the mistakes changed the run: {run.returncode} {run.stderr}")
    host, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "stepi", "info registers",
                        "info pic", binary=False)
    text = "\n".join(lines)
    for command in ["break", "stepi", "info registers"]:
        check(f"{command} needs the real program on the processor core: run with --binary" in text,
              f"{command} on the host build: {text}")
    check("8259A master" in text, f"info pic works on the host build too: {text}")
    check(host.returncode == 0, f"the host build's run changed: {host.returncode}")


def test_nexti_over_the_handlers_entry_call_stops_where_its_frame_ends():
    # Each handler begins pushal; call interrupt_entry_common, and the entry takes the stub's data
    # from the return address: the call never comes back after itself.
    for program, keys, handler in [("timerdemo", TIMERDEMO_KEYS, "timer_tick_handler"),
                                   ("timerdemo", "0.5:Ctrl+Break +1:Esc", "break_hook"),
                                   ("keydemo", "0.5:Enter 1:A", "keyboard_filter_handler")]:
        run, lines = debug(program, keys, f"break {handler}", "continue", "delete", "stepi", "nexti",
                           "info registers")
        step = said_after(lines, "stepi")[0]
        check(any(f"<{handler}+2>" in line and "call" in line and "interrupt_entry_common" in line for line in step),
              f"{handler}: the second instruction is no call of the entry: {step}")
        over = said_after(lines, "nexti")[0]
        check(any("did not come back after it" in line and "before the handler's IRET" in line for line in over),
              f"{handler}: nexti did not say where the call's frame ended: {over}")
        check(any(re.match(r"=> 1000:[0-9A-F]{4} <interrupt_entry_common\+\d+>\s+CF\s+iret", line) for line in over),
              f"{handler}: nexti did not stop before the handler's IRET: {over}")
        registers = "\n".join(said_after(lines, "info registers")[0])
        check("CS 1000" in registers and "ended" not in "\n".join(over), f"{handler}: the run went on: {over}")


def test_break_irq_1_tells_every_hit_also_those_while_the_bios_or_dos_runs():
    # Timerdemo's keys go to the BIOS's handler, which runs as C++; the last byte (A's release)
    # comes while DOS runs the program's exit call, after which no instruction runs.
    run, lines = debug("timerdemo", "0.5:Enter +1:A", "break irq 1", *["continue"] * 60, "info breakpoints")
    told = 0
    for line in lines:
        if line.startswith("Breakpoint 1, interrupt 09h (IRQ 1) taken"):
            times = re.search(r"\((\d+) times, from", line)
            told += int(times.group(1)) if times else 1
    listed = [re.match(r"1\s+breakpoint\s+(\d+)\s", line) for line in said_after(lines, "info breakpoints")[0]]
    hits = [int(found.group(1)) for found in listed if found]
    check(hits == [4], f"info breakpoints: {said_after(lines, 'info breakpoints')}")
    check(told == hits[0], f"{told} stops told for {hits[0]} hits:\n" + "\n".join(lines))
    check(any("the program ended before the processor ran another" in line for line in lines),
          "the hit during the exit call is not told as one that could not stop:\n" + "\n".join(lines))


def test_break_int_stops_before_the_int_with_the_registers_the_program_passed():
    # The intro's wait for a key (AH = 0) first, by a condition; then the demonstration's key tests
    # (AH = 1), each before the INT, with AH as the program passed it.
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break int 16h if ah == 0", "continue", "print ah", "stepi",
                       "print al", "delete", "break int 16h", *["continue", "print ah"] * 3)
    stops = said_after(lines, "continue")
    check(len(stops) == 4, f"{len(stops)} stops")
    for stop, ah, passed in zip(stops, said_after(lines, "print ah"), ["00h (0)", "01h (1)", "01h (1)", "01h (1)"]):
        check(any("INT 16h about to be entered" in line for line in stop), f"no INT 16h stop: {stop}")
        check(any(re.match(r"=> 1000:[0-9A-F]{4} <program_entry\+\d+>\s+CD 16\s+int 0x16", line) for line in stop),
              f"the stop is not before the INT: {stop}")
        check(ah[:1] == ["ah = " + passed], f"AH at the stop is not as passed: {ah}, not {passed}")
    # The service runs as the INT is stepped: the key Enter's 0Dh in AL after it.
    check(said_after(lines, "print al") == [["al = 0Dh (13)"]], f"the key read: {said_after(lines, 'print al')}")


def test_an_interrupt_the_bios_raises_is_said_so():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break int 1Ch", "continue")
    stop = said_after(lines, "continue")[0]
    check(any(line.startswith("Breakpoint 1, interrupt 1Ch raised by the BIOS or DOS, its vector F000:")
              for line in stop), f"the stop: {stop}")


def eoi_address():
    """Where timerdemo's handler writes its EOI: the two bytes before the stop after its OUT 20h."""
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "delete",
                       "break port 20h", "continue")
    where = [re.match(r"=> 1000:([0-9A-F]{4}) ", line) for line in said_after(lines, "continue")[1]]
    where = [found for found in where if found]
    check(where, f"no stop after the EOI: {lines}")
    return int(where[0].group(1), 16) - 2


def test_a_handler_without_its_eoi_leaves_irq_0_in_service():
    # What if the handler forgets the EOI: its OUT 20h, AL becomes two NOPs, and the tick under way
    # (an ordinary one, which does not chain) leaves IRQ 0 in service: no IRQ 0 is taken again.
    eoi = f"1000:{eoi_address():04X}"
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "delete",
                       f"x/2xb {eoi}", f"set var word [{eoi}] = 9090h", f"x/2xb {eoi}", "break irq 0", "continue",
                       "info pic", "info breakpoints", time_limit=2)
    check(said_after(lines, f"x/2xb {eoi}")[0][-1].split()[1:3] == ["E6", "20"], f"no OUT 20h at {eoi}")
    check(said_after(lines, f"x/2xb {eoi}")[1][-1].split()[1:3] == ["90", "90"], "the code was not written")
    pic = said_after(lines, "info pic")[0]
    check(any(re.match(r"\s*0\s+08h\s+timer\s+\d\s+\d\s+1", line) for line in pic), f"IRQ 0 not in service: {pic}")
    hits = [re.match(r"2\s+breakpoint\s+(\d+)", line) for line in said_after(lines, "info breakpoints")[0]]
    check([int(h.group(1)) for h in hits if h] == [0], f"IRQ 0 taken again: {said_after(lines, 'info breakpoints')}")
    # The same with the EOI in place: IRQ 0 comes again.
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "delete",
                       "break irq 0", "continue", "info breakpoints")
    check(any("Breakpoint 2, interrupt 08h (IRQ 0)" in line for line in lines), "IRQ 0 not taken again without the write")


def test_print_set_and_x_read_and_write_as_a_command_line_debugger_does():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "print 20h + 0x10 + 8",
                       "print -1", "set $eax = 12345678h", "print $ah", "print al", "set var chain_accumulator = 65000",
                       "print chain_accumulator", "x/1uw chain_accumulator", "x/4xb 0000:0020", "x/2dh 0000:0020",
                       "print word [0000:0020] == timer_tick_handler", "print nothing_here", "x/4q 0000:0020",
                       "break port 20", "break int 16", "set $ip = $ip + 2", "print $ip")
    answers = {command: said_after(lines, command)[0] for command in
               ["print 20h + 0x10 + 8", "print -1", "print $ah", "print al", "print chain_accumulator",
                "x/1uw chain_accumulator", "x/4xb 0000:0020", "x/2dh 0000:0020",
                "print word [0000:0020] == timer_tick_handler", "print nothing_here", "x/4q 0000:0020",
                "break port 20", "break int 16", "print $ip"]}
    expected = {"print 20h + 0x10 + 8": "= 38h (56)", "print -1": "(4294967295, -1)", "print $ah": "= 56h (86)",
                "print al": "= 78h (120)", "print chain_accumulator": "= FDE8h (65000)",
                "x/1uw chain_accumulator": "65000", "x/4xb 0000:0020": "0000:0020  ", "x/2dh 0000:0020": "4096",
                "print word [0000:0020] == timer_tick_handler": "= 01h (1)",
                "print nothing_here": 'no register or variable "nothing_here"', "x/4q 0000:0020": "the format is /NFU",
                "break port 20": "20 is decimal, 14h", "break int 16": "16 is decimal, 10h",
                "print $ip": f"= {min(program_symbols()['timer_tick_handler']) + 2:04X}h"}
    for command, wanted in expected.items():
        check(any(wanted in line for line in answers[command]), f"{command}: {answers[command]}, not {wanted!r}")


def test_x_i_lists_the_instructions_as_the_stops_say_them():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "x/2i timer_tick_handler",
                       "stepi")
    listed = said_after(lines, "x/2i timer_tick_handler")[0]
    stops = [line[3:] for stop in said_after(lines, "continue") + said_after(lines, "stepi")
             for line in stop if line.startswith("=> ")]
    check(len(listed) == 2 and listed == stops[:2], f"x/2i said {listed}; the stops {stops}")
    check("pushal" in listed[0] and "call 0x14a <interrupt_entry_common>" in listed[1], f"x/2i: {listed}")


def test_info_kbc_and_the_breakpoint_warnings_say_what_is_true():
    run, lines = debug("timerdemo", "0.5:Enter +1:A", "break irq 1", "continue", "info kbc",
                       "break timer_tick_handler+1", "break chain_accumulator", "break timer_tick_handler",
                       "break timer_tick_handler+5")
    stop = said_after(lines, "continue")[0]
    now = max(float(STOP_TIME.search(line).group(1)) for line in stop if STOP_TIME.search(line))
    kbc = said_after(lines, "info kbc")[0]
    check(any("bit 4 keyboard not inhibited" in line and "not modelled" in line for line in kbc),
          f"bit 4 said as if modelled: {kbc}")
    check(not any("keyboard enabled" in line for line in kbc), f"the keyboard said to be disabled: {kbc}")
    times = [float(found.group(1)) for found in (re.match(r"\s+(?:at|from) (\d+\.\d+) s  ", line) for line in kbc)
             if found]
    check(len(times) == 3 and all(time >= now for time in times), f"bytes to come before the stop at {now}: {kbc}")
    inside = said_after(lines, "break timer_tick_handler+1")[0]
    check(any("inside the instruction at 1000:" in line and "<timer_tick_handler>" in line and "pushal" in line
              for line in inside), f"no warning for the middle of pushal: {inside}")
    data = said_after(lines, "break chain_accumulator")[0]
    check(any("is data, the variable chain_accumulator" in line for line in data), f"no warning for data: {data}")
    check(not any("Warning" in line for line in said_after(lines, "break timer_tick_handler")[0]),
          "a warning for an instruction's first byte")
    # After the handler's call of the entry: the stub's data, which the entry reads, never runs.
    stub = said_after(lines, "break timer_tick_handler+5")[0]
    check(any("is data, the stub's, read by interrupt_entry_common" in line for line in stub),
          f"no warning for the stub's data: {stub}")


def test_continue_n_ignore_condition_and_a_watch_of_memory_pass_and_stop_where_they_say():
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue", "continue 3",
                       "ignore 1 1", "continue", "condition 1 chain_accumulator > 60000", "continue",
                       "print chain_accumulator", "info breakpoints", "delete", "watch 0040:006C 4", "continue")
    stops = said_after(lines, "continue")
    times = [float(next(STOP_TIME.search(line) for line in stop if STOP_TIME.search(line)).group(1))
             for stop in [stops[0], said_after(lines, "continue 3")[0], stops[1]]]
    # A tick every 10 ms: continue 3 passes two, ignore 1 1 one more.
    check(abs(times[1] - times[0] - 0.03) < 0.001 and abs(times[2] - times[1] - 0.02) < 0.001,
          f"the stops at {times}")
    value = re.match(r"chain_accumulator = [0-9A-F]+h \((\d+)\)", said_after(lines, "print chain_accumulator")[0][0])
    check(value and 60000 < int(value.group(1)) <= 60000 + 11931, f"the condition's stop: {value}")
    check(any(re.match(r"1\s+breakpoint\s+7\s+1000:[0-9A-F]{4} <timer_tick_handler> if chain_accumulator > 60000",
                       line) for line in said_after(lines, "info breakpoints")[0]),
          f"the hits, the passed ones counted: {said_after(lines, 'info breakpoints')}")
    # The BIOS's tick count, which its own handler (C++) changes: the stop comes after the chain.
    watch = said_after(lines, "continue")[-1]
    old = [int(line.split("(")[1].rstrip(")")) for line in watch if line.startswith("Old value = ")]
    new = [int(line.split("(")[1].rstrip(")")) for line in watch if line.startswith("New value = ")]
    check(old and new and new[0] == old[0] + 1, f"the tick count's watch: {watch}")


DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "docs", "debugger.md")
NAMED_ADDRESS = re.compile(r"(?:1000:([0-9A-F]{4})|0x([0-9a-f]+)) <([A-Za-z_][A-Za-z0-9_]*)(?:\+(\d+))?>")


SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)


def function_range(elf, name):
    """Where the function `name` of the ELF file lies in the program's segment: (start, end)."""
    listing = subprocess.run(["nm", "-S", os.path.join(DOS_DIR, elf)], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3] == name:
            return int(parts[0], 16), int(parts[0], 16) + int(parts[1], 16)
    raise AssertionError(f"{elf} has no {name} with a size")


def source_line(path, text):
    """The number of the line of the project's file `path` that holds `text`, and the line."""
    with open(os.path.join(SOURCE_DIR, path)) as source:
        for number, line in enumerate(source, 1):
            if text in line:
                return number, line.strip()
    raise AssertionError(f"{path} has no line with {text}")


def test_a_stop_says_the_cxx_line_of_its_instruction_the_programs_where_a_platform_call_is_in_its_place():
    # The tick handler's EOI (OUT 20h, AL) is port_out's code and its chain (CALL FAR through
    # previous_timer_handler) call_previous_handler's, both put in the handler's place: each stop
    # before them names the handler's line that makes the call, under the instruction.
    start, end = function_range("TIMERDEM.elf", "timer_tick_handler_body")
    with open(os.path.join(DOS_DIR, "TIMERDEM.COM"), "rb") as com:
        image = com.read()
    body = image[start - 0x100:end - 0x100]
    cases = [(b"\xE6\x20", "port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI)"),
             (b"\xFF\x1E", "call_previous_handler(previous_timer_handler)")]
    for opcode, call in cases:
        at = start + body.index(opcode)
        number, text = source_line("timerdemo/tick_handler.cpp", call)
        # The tick that chains comes every fifth or sixth: enough continues for one.
        run, lines = debug("timerdemo", TIMERDEMO_KEYS, f"break 1000:{at:04X}", "continue")
        stop = said_after(lines, "continue")[0]
        where = [i for i, line in enumerate(stop) if line.startswith(f"=> 1000:{at:04X} ")]
        check(where and where[0] + 1 < len(stop), f"no stop at 1000:{at:04X}: {stop}")
        check(stop[where[0] + 1] == f"   timerdemo/tick_handler.cpp:{number}  {text}",
              f"the stop before {call} says {stop[where[0] + 1]!r}")
    # Code of no C++ line (the assembly's entry stubs) has none under it.
    run, lines = debug("timerdemo", TIMERDEMO_KEYS, "break timer_tick_handler", "continue")
    stop = said_after(lines, "continue")[0]
    where = [i for i, line in enumerate(stop) if line.startswith("=> 1000:") and "<timer_tick_handler>" in line]
    check(where and not re.match(r"^   \S+:\d+", stop[where[0] + 1]), f"a line under the stub: {stop}")


def program_symbols():
    """Every symbol of both programs' ELF files: name -> offsets (a name in each program)."""
    symbols = {}
    for elf in ["TIMERDEM.elf", "KEYDEMO.elf"]:
        listing = subprocess.run(["nm", os.path.join(DOS_DIR, elf)], capture_output=True, text=True, check=True)
        for line in listing.stdout.splitlines():
            parts = line.split()
            if len(parts) == 3:
                symbols.setdefault(parts[2], set()).add(int(parts[0], 16))
    return symbols


def doc_examples(text):
    """Each example of the doc that is a command: (the command's words, the lines it shows)."""
    examples = []
    for block in re.findall(r"^```\n(.*?)^```", text, re.M | re.S):
        lines = block.rstrip("\n").split("\n")
        if not lines[0].startswith("$ build/runner/cli/pcsim "):
            continue
        command = lines.pop(0)[2:]
        while command.endswith("\\"):
            command = command[:-1] + lines.pop(0).strip()
        examples.append((shlex.split(command), lines))
    return examples


def shown_in_order(expected, output):
    """Whether the doc's lines appear in the output in order: each run of lines between two "..."
    one after another, the first at the output's start unless the example begins with "..."."""
    at, runs, run = 0, [], []
    for line in expected + ["..."]:
        if line == "...":
            runs.append(run)
            run = []
        else:
            run.append(line)
    for index, run in enumerate(runs):
        if not run:
            continue
        starts = [at] if index == 0 else range(at, len(output) - len(run) + 1)
        found = next((start for start in starts if output[start:start + len(run)] == run), None)
        if found is None:
            return False, run
        at = found + len(run)
    return True, None


def test_the_docs_examples_say_what_this_build_says():
    with open(DOC) as doc:
        text = doc.read()
    # The program's addresses with names agree with the symbols where the build is the doc's, a
    # Ninja build (a Make build lays the .COM out otherwise); the names exist in every build.
    symbols = program_symbols()
    ninja = os.path.exists(os.path.join(DOS_DIR, os.pardir, "build.ninja"))
    for address, target, name, plus in NAMED_ADDRESS.findall(text):
        check(name in symbols, f"the doc names {name}, which neither program has")
        offset = int(address or target, 16) - int(plus or 0)
        check(not ninja or offset in symbols[name], f"the doc has {name} at {offset:04X}h, the build at "
              + ", ".join(f"{value:04X}h" for value in sorted(symbols[name])))
    examples = doc_examples(text)
    check(len(examples) >= 3, f"{len(examples)} examples of commands in the doc")
    # Another layout moves the code: its addresses, and the bytes of instructions that name one.
    def normal(line):
        if ninja:
            return line
        line = re.sub(r"(?<=>  )(?:[0-9A-F]{2} )+ *", "## ", line)
        return re.sub(r"\b(?:[0-9A-F]{4}|0x[0-9a-f]+)\b", "#", line)
    for words, expected in examples:
        run = subprocess.run([PCSIM] + words[1:], capture_output=True, text=True, timeout=120)
        output = [normal(line) for line in run.stdout.splitlines()]
        shown, missing = shown_in_order([normal(line) for line in expected], output)
        check(shown, f"{' '.join(words)}\nthe doc shows\n" + "\n".join(missing or []) +
              "\nwhere the build says\n" + "\n".join(output[:40]))


if __name__ == "__main__":
    globals()["test_" + sys.argv[4]]()
