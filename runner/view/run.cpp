#include "run.h"

#include <stdio.h>

std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at)
{
    char time[48];
    snprintf(time, sizeof time, " at %.6f s", double(at) / double(sim::PIT_INPUT_HZ));
    switch (how) {
    case sim::outcome::ended: return "the program ended with exit code " + std::to_string(exit_code) + time;
    case sim::outcome::hang: return std::string("the program hangs") + time + ": " + message;
    case sim::outcome::time_limit:
        return std::string("the time limit passed") + time + ", the program still running";
    case sim::outcome::fault:
        return std::string("the simulated PC stopped on a fault") + time + ": " + message;
    case sim::outcome::stopped: return std::string("the run was stopped") + time + ": " + message;
    case sim::outcome::running: break;
    }
    return "the program is still running";
}
