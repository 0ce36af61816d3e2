// A few small functions for the line table's reader, compiled by the tests' build for each DWARF
// version (2 to 5) into an object file of its own: each version's header, file and directory
// tables, and the opcodes the compiler writes for them.
#include "fixture.h"

volatile int fixture_sink;

int fixture_sum(const int* values, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += scaled(values[i], i + 1);
    return clamped(total);
}

void fixture_fill(int* values, int count, int seed)
{
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        values[i] = clamped(seed >> 16);
    }
    fixture_sink = fixture_sum(values, count);
}

int fixture_pick(int which)
{
    switch (which) {
    case 0: return scaled(fixture_sink, 3);
    case 1: return clamped(fixture_sink * 7);
    case 2: return fixture_sink - 5;
    default: return 0;
    }
}
