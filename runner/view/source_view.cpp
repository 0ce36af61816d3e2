/*
 * Picks the source text that belongs to a trace entry and lays it out as rows for a pane.
 * source_view matches the places the compiler recorded against a table of program files and builds
 * a listing with its marked lines; source_beside_trace remembers recent entries, so that a row of
 * the trace leads back to its places; source_rows cuts the part of the listing that fits. Marked
 * lines count from 1 and are kept in ascending order, which both the search for a mark and the
 * scrolling depend on.
 */
#include "source_view.h"

#include <string.h>

#include <algorithm>

#include "machine.h"

namespace {

// The compiler names a file as it was given (here an absolute path): it names `path` when it is
// that path or ends in "/" and that path.
bool site_names(const char* compiler_name, const char* path)
{
    size_t name_length = strlen(compiler_name), path_length = strlen(path);
    if (name_length < path_length) return false;
    const char* tail = compiler_name + name_length - path_length;
    // The slash test keeps a file from matching on part of its name: /src/mypit.cpp ends in
    // pit.cpp but is another file.
    return strcmp(tail, path) == 0 && (tail == compiler_name || tail[-1] == '/');
}

// Splits at newlines and keeps blank lines, so that indexes stay in step with line numbers:
// "a\n\nb" gives three lines, "a\n" one and an empty text none.
std::vector<std::string> lines_of_source(const char* text)
{
    std::vector<std::string> lines;
    const char* start = text;
    for (const char* at = text;; ++at) {
        if (*at == '\n' || *at == '\0') {
            if (*at == '\0' && at == start) break;  // no line after the last newline
            lines.emplace_back(start, at);
            if (*at == '\0') break;
            start = at + 1;
        }
    }
    return lines;
}

}  // namespace

std::vector<pane_line> source_rows(const source_listing& listing, int rows, int columns,
                                   const std::string& note)
{
    std::vector<pane_line> shown;
    if (rows <= 0) return shown;
    std::string heading = " source: " + (listing.path.empty() ? std::string("none") : listing.path);
    shown.push_back(cut_line(
        {{text_role::heading, heading}, {text_role::dim, note.empty() ? "" : "  " + note}}, columns));
    size_t room = size_t(rows - 1), count = listing.lines.size();
    size_t first = 0;
    if (!listing.marked.empty() && count > room) {
        size_t around = listing.marked.front() - 1;
        first = around > room / 3 ? around - room / 3 : 0;
        if (first + room > count) first = count - room;
    }
    for (size_t i = first; i < count && i < first + room; ++i) {
        bool marked = listing.marks(unsigned(i + 1));
        std::string text = format("%c%3zu  ", marked ? '>' : ' ', i + 1) + listing.lines[i];
        shown.push_back(cut_line({{marked ? text_role::program : text_role::plain, text}}, columns));
    }
    return shown;
}

bool source_listing::marks(unsigned line) const
{
    return std::binary_search(marked.begin(), marked.end(), line);
}

source_view::source_view() : source_view(PROGRAM_SOURCE_FILES, PROGRAM_SOURCE_FILE_COUNT) {}

source_view::source_view(const program_source_file* given, size_t given_count)
    : files(given), count(given_count)
{
}

const program_source_file* source_view::handler_file(const std::string& program) const
{
    // The program's first file stands in when none of its files has a handler; the result is null
    // only for a program without files in the table.
    const program_source_file* first = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (program != files[i].program) continue;
        if (strstr(files[i].text, "INTERRUPT_HANDLER(")) return &files[i];
        if (!first) first = &files[i];
    }
    return first;
}

const program_source_file* source_view::file_of(const sim::source_site& site) const
{
    const char* name = sim::source_site_file(site);
    if (!name) return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (site_names(name, files[i].path)) return &files[i];
    return nullptr;
}

source_listing source_view::listing_of(const program_source_file& file) const
{
    return {file.path, lines_of_source(file.text), {}};
}

source_listing source_view::handler_listing(const std::string& program) const
{
    const program_source_file* file = handler_file(program);
    return file ? listing_of(*file) : source_listing{};
}

const program_source_file* source_view::file_at(const std::string& path) const
{
    for (size_t i = 0; i < count; ++i)
        if (path == files[i].path) return &files[i];
    return nullptr;
}

source_listing source_view::listing_at(const std::string& path, unsigned line) const
{
    const program_source_file* file = file_at(path);
    if (!file) return {};
    source_listing listing = listing_of(*file);
    // A line outside the file leaves the listing unmarked, so marks always point at lines that
    // exist.
    if (line >= 1 && line <= listing.lines.size()) listing.marked.push_back(line);
    return listing;
}

std::string source_view::line_text(const std::string& path, unsigned line) const
{
    const program_source_file* file = file_at(path);
    if (!file || line == 0) return "";
    const char* at = file->text;
    for (unsigned number = 1; number < line; ++number) {
        at = strchr(at, '\n');
        if (!at) return "";
        ++at;
    }
    return std::string(at, strcspn(at, "\n"));
}

source_listing source_view::listing(const trace_entry& entry, const std::string& program) const
{
    const program_source_file* shown = nullptr;
    for (const sim::source_site& site : entry.sites)
        if ((shown = file_of(site)) && program == shown->program) break;
    // The loop may run out with `shown` null or at another program's file, from the last site it
    // tried, so the program is compared again before the file is used.
    if (!shown || program != shown->program) return handler_listing(program);
    source_listing listing = listing_of(*shown);
    // Only sites in the chosen file are marked. Comparing pointers is enough, since file_of()
    // returns entries of the one table.
    for (const sim::source_site& site : entry.sites)
        if (file_of(site) == shown && site.line >= 1 && site.line <= listing.lines.size())
            listing.marked.push_back(site.line);
    std::sort(listing.marked.begin(), listing.marked.end());
    listing.marked.erase(std::unique(listing.marked.begin(), listing.marked.end()), listing.marked.end());
    return listing;
}

void source_beside_trace::start(const std::string& name)
{
    program = name;
    kept.clear();
    chosen_row.clear();
    chosen_sites.clear();
}

bool source_beside_trace::program_made(const std::vector<sim::source_site>& sites) const
{
    for (const sim::source_site& site : sites)
        if (const program_source_file* file = sources.file_of(site); file && program == file->program)
            return true;
    return false;
}

void source_beside_trace::add(const trace_entry& entry)
{
    // Entries with no place in the program's own files are not kept, so the newest kept one always
    // has source to show.
    if (!program_made(entry.sites)) return;
    kept.push_back({plain_text(entry.text), entry.sites});
    if (kept.size() > KEPT_LINES) kept.pop_front();
}

// A row is shown cut at the pane's width, and its spaces at the end may be gone.
bool source_beside_trace::choose(const std::string& row)
{
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
    // text and so clears the choice.
    std::string text = row.substr(0, row.find_last_not_of(' ') + 1);
    // The row is remembered even if no entry matches it; listing() then has no sites to go by and
    // falls back to the handler's file.
    chosen_row = text;
    chosen_sites.clear();
    if (text.empty()) return false;
    // The search runs from the newest entry back, so among entries that begin with the same text
    // the latest is taken.
    for (size_t i = kept.size(); i-- > 0;) {
        if (kept[i].text.compare(0, text.size(), text) == 0) {
            chosen_sites = kept[i].sites;
            return true;
        }
    }
    return false;
}

source_listing source_beside_trace::listing(const std::vector<trace_entry>& under_way) const
{
    // A chosen row comes first, then the last entry under way, then the newest kept one; with none
    // of them the sites stay empty and the handler's file is shown.
    trace_entry shown = {};
    if (!chosen_row.empty()) {
        shown.sites = chosen_sites;
    } else if (!under_way.empty()) {
        shown.sites = under_way.back().sites;
    } else if (!kept.empty()) {
        shown.sites = kept.back().sites;
    }
    return sources.listing(shown, program);
}
