// The virtual clock against the wall clock, as a learner watches it: running at one of a few
// speeds (or as fast as the host allows), paused, or running until the next event and then
// paused. Whatever holds the clock (a pause, the process stopped, a face with no room to show the
// PC) is not caught up afterwards: the virtual clock goes on from where it stood.
#pragma once

#include <string>

struct clock_speed {
    const char* name;  // as --speed takes it and the status line shows it
    double factor;     // virtual seconds a wall second; 0: as fast as the host allows
};
extern const clock_speed clock_speeds[];
extern const int clock_speed_count;
constexpr int REAL_TIME_SPEED = 2;  // the index of speed 1

// The index of the speed called `name`, or -1.
int find_clock_speed(const std::string& name);

class clock_control {
  public:
    // Both clocks in seconds.
    void start(double wall, double virtual_time, int speed, bool paused);

    // Wall seconds to wait before the virtual clock may reach `virtual_time`: 0 or less to go on
    // now. A clock that has fallen far behind (a slow host, a long frame) goes on from real time
    // rather than rushing to catch up.
    double wait_before(double virtual_time, double wall);

    bool paused() const { return is_paused; }
    void pause();
    // Resumes, or holds on: the pacing starts again from this instant.
    void resume(double wall, double virtual_time);
    // After the process was stopped: the time it spent so is not caught up.
    void rebase(double wall, double virtual_time);

    int speed() const { return speed_index; }
    void set_speed(int index, double wall, double virtual_time);

    // The next line of the trace ends a step: run until it comes, then pause.
    void step(double wall, double virtual_time);
    bool stepping() const { return is_stepping; }
    // A new line of the trace: the end of a step pauses the clock. Returns whether it did.
    bool trace_line_came();

    // "1/10", "paused", "stepping".
    std::string state_text() const;

    static constexpr double FALLING_BEHIND_SECONDS = 0.25;

  private:
    double origin_wall = 0, origin_virtual = 0;  // the pacing: this wall time stood for this virtual
    int speed_index = REAL_TIME_SPEED;
    bool is_paused = false;
    bool is_stepping = false;
};
