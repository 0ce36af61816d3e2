// A header whose functions the compiler puts in their callers' place: the line table's rows then
// move between two files, and the inlined calls name the callers' lines.
#pragma once

inline __attribute__((always_inline)) int scaled(int value, int by)
{
    int product = value * by;
    return product + (product >> 3);
}

inline __attribute__((always_inline)) int clamped(int value)
{
    if (value > 1000) return 1000;
    return value < -1000 ? -1000 : value;
}
