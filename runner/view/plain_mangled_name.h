// The name in a link name that the C++ ABI's mangling gave a plain function or variable, for the
// page, whose module would otherwise carry the C++ run time's whole demangler (a fifth of its
// code) for the few forms the programs' symbols take: _Z13console_clearv, _ZL27timerdemo_lines,
// _ZN12_GLOBAL__N_110cursor_rowE, _ZN2ns3quxEv. The qualified name as a demangler writes it
// ("(anonymous namespace)::cursor_row"), without the parameters that follow; none for any other
// form (templates, operators, constructors, special names), which the caller then shows as
// linked. Natively the run time's demangler is checked against it on every symbol of the
// programs (tests/debugger/program_symbols_test.cpp).
#pragma once

#include <optional>
#include <string>

std::optional<std::string> plain_mangled_name(const std::string& link_name);
