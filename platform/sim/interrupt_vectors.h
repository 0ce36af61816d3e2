// The interrupt vectors that the simulated processor, BIOS and DOS take, set or raise: the numbers
// the PC's processor, BIOS and DOS give them, whose one home is pc_hardware.h. This header stays
// for the code that includes it by this name.
#pragma once

#include "pc_hardware.h"
