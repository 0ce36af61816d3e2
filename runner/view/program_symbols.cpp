#include "program_symbols.h"

#include <stdlib.h>
#ifndef __EMSCRIPTEN__
#include <cxxabi.h>
#endif

#include <algorithm>
#include <numeric>

#include "machine_types.h"
#include "plain_mangled_name.h"

namespace {

constexpr const char ANONYMOUS_NAMESPACE[] = "(anonymous namespace)::";

}  // namespace

std::string source_name(const std::string& link_name)
{
    // The plain forms by our own reader, in the page and natively alike (a template function's
    // name without its return type and arguments); natively the run time's demangler for the rest.
    std::optional<std::string> plain = plain_mangled_name(link_name);
    std::string name = plain.value_or(link_name);
#ifndef __EMSCRIPTEN__
    if (!plain) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(link_name.c_str(), nullptr, nullptr, &status);
        if (status == 0 && demangled) name = demangled;
        free(demangled);
    }
#endif
    if (name.rfind(ANONYMOUS_NAMESPACE, 0) == 0) name.erase(0, sizeof ANONYMOUS_NAMESPACE - 1);
    if (size_t parameters = name.find('('); parameters != std::string::npos) name.erase(parameters);
    if (size_t clone = name.find('.'); clone != std::string::npos) name.erase(clone);
    return name;
}

program_symbols::program_symbols(const std::vector<sim::elf_symbol>& symbols)
{
    std::vector<size_t> order(symbols.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return symbols[a].offset < symbols[b].offset; });
    for (size_t index : order) {
        const sim::elf_symbol& symbol = symbols[index];
        by_offset.push_back({source_name(symbol.name), symbol.offset, symbol.size, symbol.code});
        link_names.push_back(symbol.name);
    }
    // A label of the assembly has no size: it reaches the next symbol.
    for (size_t i = 0; i < by_offset.size(); ++i)
        if (by_offset[i].size == 0 && i + 1 < by_offset.size())
            by_offset[i].size = uint16_t(by_offset[i + 1].offset - by_offset[i].offset);
}

std::optional<program_symbol> program_symbols::find(const std::string& name) const
{
    for (size_t i = 0; i < by_offset.size(); ++i)
        if (by_offset[i].name == name || link_names[i] == name) return by_offset[i];
    return std::nullopt;
}

const program_symbol* program_symbols::holding(uint16_t offset) const
{
    // The last one that starts at or before the offset and reaches it; of several at one
    // offset, the one with a size.
    const program_symbol* found = nullptr;
    for (const program_symbol& symbol : by_offset) {
        if (symbol.offset > offset) break;
        if (offset < uint32_t(symbol.offset) + std::max<uint16_t>(symbol.size, 1) &&
            (!found || found->offset != symbol.offset || found->size == 0))
            found = &symbol;
    }
    return found;
}

std::string program_symbols::name_at(uint16_t segment, uint16_t offset) const
{
    if (segment != sim::PROGRAM_SEGMENT) return "";
    const program_symbol* symbol = holding(offset);
    if (!symbol) return "";
    if (symbol->offset == offset) return symbol->name;
    return symbol->name + "+" + std::to_string(offset - symbol->offset);
}
