// info registers, and the two status lines under an instruction step.
#include "machine_view_text.h"

namespace {

struct flag {
    uint32_t mask;
    const char* name;
};
// The flags of FLAGS from bit 0 up; the step's status names each by the name's first letter.
constexpr flag flags[] = {
    {0x0001, "CF"}, {0x0004, "PF"}, {0x0010, "AF"}, {0x0040, "ZF"}, {0x0080, "SF"},
    {0x0100, "TF"}, {0x0200, "IF"}, {0x0400, "DF"}, {0x0800, "OF"},
};

std::string flags_by_name(uint32_t eflags, bool set)
{
    std::string names;
    for (const flag& f : flags)
        if (bool(eflags & f.mask) == set) names += std::string(names.empty() ? "" : " ") + f.name;
    return names.empty() ? "none" : names;
}

// The set flags' letters, highest bit first, as a step's status shows them: "IZP" for 0246h.
std::string set_flag_letters(uint32_t eflags)
{
    std::string letters;
    for (size_t i = sizeof flags / sizeof flags[0]; i-- > 0;)
        if (eflags & flags[i].mask) letters += flags[i].name[0];
    return letters;
}

}  // namespace

std::vector<std::string> register_view(const sim::processor_registers& r)
{
    return {
        format("EAX %08X  EBX %08X  ECX %08X  EDX %08X", r.eax, r.ebx, r.ecx, r.edx),
        format("ESI %08X  EDI %08X  EBP %08X  ESP %08X", r.esi, r.edi, r.ebp, r.esp),
        format("CS %04X  DS %04X  ES %04X  SS %04X  FS %04X  GS %04X  IP %04X", r.cs, r.ds, r.es, r.ss, r.fs,
               r.gs, r.ip),
        format("EFLAGS %08X  set: %s  clear: %s", r.eflags, flags_by_name(r.eflags, true).c_str(),
               flags_by_name(r.eflags, false).c_str()),
    };
}

std::vector<std::string> register_summary(const sim::processor_registers& r)
{
    return {
        format("EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X", r.eax, r.ebx, r.ecx, r.edx, r.esi,
               r.edi),
        format("%04X:%04X DS=%04X ES=%04X SS=%04X ESP=%08X EBP=%08X FL=%04X %s", r.cs, r.ip, r.ds, r.es, r.ss,
               r.esp, r.ebp, r.eflags & 0xFFFF, set_flag_letters(r.eflags).c_str()),
    };
}
