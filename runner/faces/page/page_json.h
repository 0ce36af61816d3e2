// Texts as JSON strings, for the frames the page's module hands its script.
#pragma once

#include <string>
#include <vector>

namespace page {

// `text` as a JSON string, added to `out`.
void append_json_string(std::string& out, const std::string& text);
std::string json_string(const std::string& text);
// ["line", ...]
std::string json_strings(const std::vector<std::string>& lines);

}  // namespace page
