// Whose code lives at an address: the program, the BIOS and DOS each have a segment of their own
// on the simulated PC, and a colour of their own in the panes.
#pragma once

#include "machine.h"
#include "pane_text.h"

struct address_owner {
    uint16_t segment;
    const char* name;
    text_role role;
};

constexpr address_owner address_owners[] = {
    {sim::PROGRAM_SEGMENT, "program", text_role::program},
    {sim::BIOS_SEGMENT, "BIOS", text_role::bios},
    {sim::DOS_SEGMENT, "DOS", text_role::dos},
};

// The owner of the code at `address`, or null for a segment that is nobody's.
inline const address_owner* owner_of(handler_address address)
{
    for (const address_owner& owner : address_owners)
        if (owner.segment == segment_of(address)) return &owner;
    return nullptr;
}
