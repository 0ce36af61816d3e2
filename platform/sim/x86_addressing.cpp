// The ModR/M byte and the effective address it names: the 16-bit forms (BX/BP with SI/DI) and
// under 67h the 32-bit ones with the SIB byte; BP or SP as the base makes SS the default segment.
#include "x86_execution.h"

namespace sim::x86 {

namespace {

// The 16-bit forms by rm: base and index registers (ESP standing for none) and whether SS is the
// default segment.
struct address_form_16 {
    uint8_t base, index;
    bool stack;
};
constexpr uint8_t NO_REGISTER = ESP;
constexpr address_form_16 ADDRESS_FORMS_16[8] = {
    {EBX, ESI, false},         {EBX, EDI, false},         {EBP, ESI, true},         {EBP, EDI, true},
    {ESI, NO_REGISTER, false}, {EDI, NO_REGISTER, false}, {EBP, NO_REGISTER, true}, {EBX, NO_REGISTER, false},
};
constexpr uint8_t RM_DIRECT_16 = 6;  // with mod 0: a 16-bit displacement alone
constexpr uint8_t RM_SIB = 4;        // 32-bit: a SIB byte follows
constexpr uint8_t RM_DIRECT_32 = 5;  // 32-bit with mod 0: a 32-bit displacement alone
constexpr uint8_t SIB_NO_INDEX = 4;

}  // namespace

void execution::decode_modrm()
{
    uint8_t modrm = fetch8();
    mod_ = modrm >> 6;
    reg_ = (modrm >> 3) & 7;
    rm_ = modrm & 7;
    rm_is_register_ = mod_ == 3;
    if (rm_is_register_) return;

    uint32_t offset = 0;
    bool stack = false;
    if (!address32_) {
        if (mod_ == 0 && rm_ == RM_DIRECT_16) {
            offset = fetch16();
        } else {
            const address_form_16& form = ADDRESS_FORMS_16[rm_];
            offset = r_.general[form.base];
            if (form.index != NO_REGISTER) offset += r_.general[form.index];
            stack = form.stack;
            if (mod_ == 1) offset += sign_extend(fetch8(), 1);
            if (mod_ == 2) offset += fetch16();
        }
        offset &= OFFSET_MASK_16;
    } else {
        if (rm_ == RM_SIB) {
            uint8_t sib = fetch8();
            unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
            if (index != SIB_NO_INDEX) offset = r_.general[index] << scale;
            if (base == RM_DIRECT_32 && mod_ == 0) {
                offset += fetch32();
            } else {
                offset += r_.general[base];
                stack = base == ESP || base == EBP;
            }
        } else if (mod_ == 0 && rm_ == RM_DIRECT_32) {
            offset = fetch32();
        } else {
            offset = r_.general[rm_];
            stack = rm_ == EBP;
        }
        if (mod_ == 1) offset += sign_extend(fetch8(), 1);
        if (mod_ == 2) offset += fetch32();
    }
    operand_offset_ = offset;
    operand_segment_ = uint8_t(data_segment(stack ? SS : DS));
}

}  // namespace sim::x86
