// The four memory functions that the compiler may call even in freestanding code (for copies and
// clears of objects), as string instructions. They work within the program's segment, DS = ES.
#include <stddef.h>

extern "C" {

void* memset(void* destination, int value, size_t count)
{
    void* start = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
    return start;
}

void* memcpy(void* destination, const void* source, size_t count)
{
    void* start = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    return start;
}

// Copies downward when the destination lies above the source, so an overlap is copied right.
void* memmove(void* destination, const void* source, size_t count)
{
    if (destination <= source || count == 0) return memcpy(destination, source, count);
    void* start = destination;
    char* last_destination = static_cast<char*>(destination) + count - 1;
    const char* last_source = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(last_destination), "+S"(last_source), "+c"(count)
                 :
                 : "memory");
    return start;
}

int memcmp(const void* first, const void* second, size_t count)
{
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (; count != 0; --count, ++a, ++b)
        if (*a != *b) return *a - *b;
    return 0;
}
}
