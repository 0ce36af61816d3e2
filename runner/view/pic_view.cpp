// info pic: the 8259A's lines, its three registers and its last end of interrupt.
#include "machine_state.h"
#include "machine_view_text.h"
#include "pic.h"

using namespace sim;

namespace {

constexpr int IRQ_LINES = 8;

std::string last_eoi_text(const pic_state& pic)
{
    // Tested first, since until an EOI is counted there is no time or ended IRQ to report.
    if (pic.eoi_count == 0) return "last EOI: none yet";
    // EOI_ENDED_NOTHING is a marker, not a line number, so it must be caught before the value is
    // printed as an IRQ.
    std::string ended = pic.last_eoi_ended == EOI_ENDED_NOTHING ? std::string("with nothing in service")
                                                                : format("ended IRQ %u", pic.last_eoi_ended);
    return format("last EOI: non-specific (%02Xh) at %s, %s", NON_SPECIFIC_EOI,
                  virtual_time_text(pic.last_eoi_time).c_str(), ended.c_str());
}

}  // namespace

std::vector<std::string> pic_view()
{
    const pic_state& pic = state().pic;
    std::vector<std::string> lines = {
        format("8259A master, ports %02Xh and %02Xh; the simulated PC has no slave on IRQ 2",
               PIC_COMMAND_PORT, PIC_MASK_PORT),
        "IRQ  vector  on a PC   IMR IRR ISR",
    };
    for (int irq = 0; irq < IRQ_LINES; ++irq) {
        // Bit n of each of the three registers belongs to IRQ n: an in-service value of 02h marks
        // IRQ 1 alone. The bits are shown independently, so a line can read as both masked and
        // requested.
        bool in_service = pic.in_service >> irq & 1;
        // The field widths match the heading above; change both together.
        std::string line =
            format("%3d  %02Xh     %-9s %2d %3d %3d", irq, IRQ0_VECTOR + irq, pc_irq_devices[irq],
                   pic.mask >> irq & 1, pic.request >> irq & 1, int(in_service));
        // The start time is shown only while the in-service bit is set, as it describes the
        // service under way.
        if (in_service) line += "  in service since " + virtual_time_text(pic.in_service_since[irq]);
        lines.push_back(line);
    }
    lines.push_back(format("IMR %02Xh (1: masked)  IRR %02Xh (1: requested)  ISR %02Xh (1: in service)",
                           pic.mask, pic.request, pic.in_service));
    lines.push_back(format("vector base %02Xh: IRQ n is interrupt %02Xh + n; IRQ 0 has the highest priority",
                           IRQ0_VECTOR, IRQ0_VECTOR));
    lines.push_back(last_eoi_text(pic));
    lines.push_back(format("EOIs since start: %u", pic.eoi_count));
    return lines;
}
