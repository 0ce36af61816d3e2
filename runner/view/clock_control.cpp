/*
 * Turns virtual time into wall-clock waits by measuring both clocks from one shared pair of
 * origins. Resuming, stepping or changing speed moves that pair to the present, so time already
 * spent is not rescaled. A step runs unpaced until trace_line_came pauses it.
 */
#include "clock_control.h"

const clock_speed clock_speeds[] = {
    {"1/100", 0.01},
    {"1/10", 0.1},
    {"1", 1.0},
    {"max", 0},
};
const int clock_speed_count = sizeof clock_speeds / sizeof clock_speeds[0];

int find_clock_speed(const std::string& name)
{
    for (int i = 0; i < clock_speed_count; ++i)
        if (name == clock_speeds[i].name) return i;
    return -1;
}

void clock_control::start(double wall, double virtual_time, int speed, bool paused)
{
    speed_index = speed;
    is_paused = paused;
    is_stepping = false;
    rebase(wall, virtual_time);
}

double clock_control::wait_before(double virtual_time, double wall)
{
    double factor = clock_speeds[speed_index].factor;
    if (factor == 0 || is_stepping) {  // a step runs at once to its end
        rebase(wall, virtual_time);
        return 0;
    }
    // At speed 1/10 with origins of wall 5 and virtual 2, virtual 2.1 is due at wall 6; asked at
    // wall 5.4, the wait is 0.6.
    double wait = origin_wall + (virtual_time - origin_virtual) / factor - wall;
    if (wait < -FALLING_BEHIND_SECONDS) rebase(wall, virtual_time);
    return wait;
}

void clock_control::pause()
{
    is_paused = true;
    is_stepping = false;
}

void clock_control::resume(double wall, double virtual_time)
{
    is_paused = false;
    rebase(wall, virtual_time);
}

void clock_control::rebase(double wall, double virtual_time)
{
    origin_wall = wall;
    origin_virtual = virtual_time;
}

void clock_control::set_speed(int index, double wall, double virtual_time)
{
    // An index outside the table changes nothing, not even the origins.
    if (index < 0 || index >= clock_speed_count) return;
    speed_index = index;
    rebase(wall, virtual_time);
}

void clock_control::step(double wall, double virtual_time)
{
    // resume leaves this flag alone, whereas pause clears it.
    is_stepping = true;
    resume(wall, virtual_time);
}

bool clock_control::trace_line_came()
{
    if (!is_stepping) return false;
    pause();
    return true;
}

std::string clock_control::state_text() const
{
    if (is_stepping) return "stepping";
    if (is_paused) return "paused";
    return std::string("speed ") + clock_speeds[speed_index].name;
}
