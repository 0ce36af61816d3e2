/*
 * Reads the link name from left to right with one position, `at`, which the helper moves on past
 * each part it takes. The prefix and the markers for linkage and qualifiers are stepped over, and
 * the parts of a nested name are joined with "::", so _ZN2ns3quxEv gives ns::qux. The reading
 * stops at the end of the name, and the parameter codes after it are not looked at.
 */
#include "plain_mangled_name.h"

#include <ctype.h>

namespace {

constexpr const char MANGLED_PREFIX[] = "_Z";
constexpr char INTERNAL_LINKAGE = 'L', NESTED_NAME = 'N', NESTED_NAME_END = 'E';
constexpr const char* NESTED_QUALIFIERS = "KVrO";  // const, volatile, restrict, && on a member
constexpr const char ANONYMOUS_NAMESPACE_NAME[] = "_GLOBAL__N_1";
constexpr const char ANONYMOUS_NAMESPACE_TEXT[] = "(anonymous namespace)";

// A <source-name>, its length in decimal and then its characters, at `at`; moves `at` past it.
std::optional<std::string> mangled_source_name(const std::string& link, size_t& at)
{
    if (at >= link.size() || !isdigit(static_cast<unsigned char>(link[at])) || link[at] == '0') return std::nullopt;
    size_t length = 0;
    while (at < link.size() && isdigit(static_cast<unsigned char>(link[at]))) {
        length = length * 10 + size_t(link[at++] - '0');
        // Giving up once the length passes the whole string's keeps a long run of digits from
        // overflowing `length`, or the sum tested below.
        if (length > link.size()) return std::nullopt;
    }
    if (at + length > link.size()) return std::nullopt;
    std::string name = link.substr(at, length);
    at += length;
    return name == ANONYMOUS_NAMESPACE_NAME ? ANONYMOUS_NAMESPACE_TEXT : name;
}

}  // namespace

std::optional<std::string> plain_mangled_name(const std::string& link_name)
{
    if (link_name.rfind(MANGLED_PREFIX, 0) != 0) return std::nullopt;
    size_t at = sizeof MANGLED_PREFIX - 1;
    if (at < link_name.size() && link_name[at] == INTERNAL_LINKAGE) ++at;
    if (at >= link_name.size() || link_name[at] != NESTED_NAME) return mangled_source_name(link_name, at);
    ++at;
    while (at < link_name.size() && std::string(NESTED_QUALIFIERS).find(link_name[at]) != std::string::npos) ++at;
    std::string qualified;
    while (at < link_name.size() && link_name[at] != NESTED_NAME_END) {
        if (link_name[at] == INTERNAL_LINKAGE) {
            ++at;
            continue;
        }
        std::optional<std::string> part = mangled_source_name(link_name, at);
        if (!part) return std::nullopt;
        qualified += (qualified.empty() ? "" : "::") + *part;
    }
    if (at >= link_name.size() || qualified.empty()) return std::nullopt;
    return qualified;
}
