#include "program_variables.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the host reads its globals as the PC does");

int64_t variable_value(const watched_variable& variable, const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = variable.size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    int unused_bits = 64 - 8 * variable.size;
    if (variable.is_signed) return int64_t(value << unused_bits) >> unused_bits;
    return int64_t(value);
}

int64_t read_host_variable(const watched_variable& variable)
{
    // A byte at a time through volatile: the handlers change these variables between two reads.
    uint8_t bytes[8];
    auto* source = static_cast<const volatile uint8_t*>(variable.host_address);
    for (int i = 0; i < variable.size; ++i) bytes[i] = source[i];
    return variable_value(variable, bytes);
}
