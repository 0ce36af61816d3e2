// Helpers for tests that run program code on the simulated PC.
#pragma once

#include <gtest/gtest.h>

#include "scenario.h"

// Runs `body` as a program's main procedure on a fresh machine, through the run time. Checks made
// with EXPECT_ and ASSERT_ inside it run in the program's process; their failures are printed
// there and fail the calling test here.
sim::run_result run_checks_in_program(void (*body)(), sim::machine_config config = {});
sim::run_result run_checks_in_program(void (*body)(), const sim::key_script& keys,
                                      sim::machine_config config = {});

// The text of the 80x25 screen row, without the spaces at its right-hand end.
std::string trimmed_row(const sim::run_result& result, int row);
