#include "trace_pane.h"

#include <stdio.h>

#include <algorithm>

const char* const TRACE_KIND_NAMES[FILTERED_TRACE_KINDS] = {"timer",  "keyboard", "ports",        "vectors",
                                                            "screen", "calls",    "handler ports"};

namespace {

constexpr int CONTINUATION_INDENT = 2;  // past where the first row's words begin
constexpr int NARROWEST_CONTINUATION = 20;

// The rows a line takes in `columns`: where it is longer, it goes on in rows of its own, indented
// past `words`, the column where its words begin after the time and the nesting, broken after a
// comma or else between two words where there are some. In a pane too narrow for that, it is
// cut. The texts are ASCII, a byte a column.
std::vector<pane_line> wrap(const pane_line& line, int columns, size_t words)
{
    std::string text;
    std::vector<text_role> roles;
    for (const text_span& span : line) {
        text += span.text;
        roles.insert(roles.end(), span.text.size(), span.role);
    }
    size_t width = columns > 0 ? size_t(columns) : 0;
    size_t indent = words + CONTINUATION_INDENT;
    bool wraps = width >= indent + NARROWEST_CONTINUATION;
    std::vector<pane_line> rows;
    size_t at = 0;
    do {
        size_t room = rows.empty() ? width : width - indent;
        size_t end = text.size();
        size_t next = end;
        if (end - at > room) {
            end = next = at + room;
            size_t comma = text.rfind(", ", at + room - 1);
            size_t space = text.rfind(' ', at + room);
            size_t half = at + room / 2;
            if (wraps && comma != std::string::npos && comma > half)
                end = comma + 1, next = comma + 2;
            else if (wraps && space != std::string::npos && space > half)
                end = space, next = space + 1;
            while (end > at && text[end - 1] == ' ') --end;  // a column's padding ends the row
            while (wraps && next < text.size() && text[next] == ' ') ++next;
        }
        pane_line row;
        if (!rows.empty()) row.push_back({text_role::plain, std::string(indent, ' ')});
        for (size_t i = at; i < end; ++i) {
            if (row.empty() || row.back().role != roles[i]) row.push_back({roles[i], ""});
            row.back().text += text[i];
        }
        rows.push_back(row);
        at = next;
    } while (wraps && at < text.size());
    return rows;
}

// The row with every occurrence of `text` in text_role::match.
pane_line with_matches(const pane_line& row, const std::string& text)
{
    std::string plain = plain_text(row);
    if (text.empty() || plain.find(text) == std::string::npos) return row;
    std::vector<text_role> roles;
    for (const text_span& span : row) roles.insert(roles.end(), span.text.size(), span.role);
    for (size_t at = plain.find(text); at != std::string::npos; at = plain.find(text, at + text.size()))
        for (size_t i = at; i < at + text.size(); ++i) roles[i] = text_role::match;
    pane_line marked;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (marked.empty() || marked.back().role != roles[i]) marked.push_back({roles[i], ""});
        marked.back().text += plain[i];
    }
    return marked;
}

}  // namespace

trace_pane::trace_pane(size_t capacity) : capacity(capacity < 16 ? 16 : capacity) {}

void trace_pane::add(const trace_entry& line)
{
    entries.push_back({line, 1, {}});
    ++added;
    if (entries.size() > capacity)
        make_room();
    else
        index_line(entries.size() - 1);
}

bool trace_pane::shown(trace_kind kind) const { return kind == trace_kind::run || !hidden[int(kind)]; }

void trace_pane::toggle_filter(trace_kind kind)
{
    if (kind == trace_kind::run) return;
    hidden[int(kind)] = !hidden[int(kind)];
    index_all();
}

void trace_pane::toggle_folding() { fold = !fold; }

bool trace_pane::shown(const trace_entry& entry) const { return shown(entry.kind) && shown(entry.within); }

bool trace_pane::visible(size_t index) const { return shown(entries[index].line); }

bool trace_pane::routine(size_t index) const { return !entries[index].line.fold_group.empty(); }

bool trace_pane::same_run(size_t a, size_t b) const
{
    const trace_entry &first = entries[a].line, &second = entries[b].line;
    return routine(a) && routine(b) && first.fold_group == second.fold_group && first.depth == second.depth;
}

// A run is the routine lines of one group at one depth with nothing shown between them but each
// other: hidden lines do not break it.
void trace_pane::index_line(size_t index)
{
    if (!visible(index)) return;
    const entry& e = entries[index];
    size_t position = shown_entries.size();
    shown_entries.push_back(index);
    runs.push_back({});
    size_t first = position;
    if (position > 0 && same_run(shown_entries[position - 1], index)) first = run_first[position - 1];
    run_first.push_back(first);
    if (!routine(index)) return;
    run& r = runs[first];
    r.lines += e.represents;
    r.last = position;
    r.for_good |= e.represents > 1;
    std::vector<fold_count> adding =
        e.represents > 1 ? e.keys : std::vector<fold_count>{{e.line.fold_key, 1}};
    for (const fold_count& k : adding) {
        bool found = false;
        for (fold_count& have : r.keys)
            if (have.key == k.key) have.count += k.count, found = true;
        if (!found) r.keys.push_back(k);
    }
}

void trace_pane::index_all()
{
    shown_entries.clear();
    run_first.clear();
    runs.clear();
    for (size_t i = 0; i < entries.size(); ++i) index_line(i);
}

size_t trace_pane::position_of(size_t index) const
{
    return size_t(std::lower_bound(shown_entries.begin(), shown_entries.end(), index) -
                  shown_entries.begin());
}

bool trace_pane::folded(size_t start) const
{
    return fold && routine(shown_entries[start]) && run_first[start] == start &&
           runs[start].lines >= SHORTEST_FOLD;
}

size_t trace_pane::row_start(size_t position) const
{
    size_t first = run_first[position];
    return folded(first) ? first : position;
}

size_t trace_pane::row_end(size_t start) const { return folded(start) ? runs[start].last + 1 : start + 1; }

pane_line trace_pane::row_text(size_t start) const
{
    const entry& first = entries[shown_entries[start]];
    bool whole_run = folded(start);
    if (!whole_run && first.represents == 1) return first.line.text;
    uint64_t total = whole_run ? runs[start].lines : first.represents;
    const std::vector<fold_count>& keys = whole_run ? runs[start].keys : first.keys;
    char number[32];
    snprintf(number, sizeof number, "%llu", (unsigned long long)total);
    std::string text = trace_time_text(first.line.time) + trace_indent(first.line.depth) + "... " + number +
                       " " + first.line.fold_group + ":";
    for (size_t k = 0; k < keys.size(); ++k) {
        text += k ? ", " : " ";
        if (keys.size() > 1) {
            snprintf(number, sizeof number, "%llu ", (unsigned long long)keys[k].count);
            text += number;
        }
        text += keys[k].key;
    }
    if (whole_run ? runs[start].for_good : true) text += " (folded for good)";
    return {{text_role::dim, text}};
}

std::vector<pane_line> trace_pane::row_lines(size_t start, int columns) const
{
    const trace_entry& line = entries[shown_entries[start]].line;
    size_t words = trace_time_text(line.time).size() + trace_indent(line.depth).size();
    std::vector<pane_line> rows = wrap(row_text(start), columns, words);
    if (!highlighted.empty())
        for (pane_line& row : rows) row = with_matches(row, highlighted);
    return rows;
}

int trace_pane::height(size_t start) const { return int(row_lines(start, page_columns).size()); }

std::vector<pane_line> trace_pane::lines(int rows, int columns)
{
    page_rows = rows > 1 ? rows : 1;
    page_columns = columns;
    if (rows <= 0 || shown_entries.empty()) return {};
    std::vector<pane_line> shown;
    if (!following()) {
        size_t first = position_of(size_t(top));
        if (first < shown_entries.size()) {
            view_top = row_start(first);
            for (size_t s = view_top; s < shown_entries.size() && int(shown.size()) < rows; s = row_end(s)) {
                std::vector<pane_line> wrapped = row_lines(s, columns);
                shown.insert(shown.end(), wrapped.begin(), wrapped.end());
            }
            if (int(shown.size()) >= rows) {
                shown.resize(size_t(rows));
                return shown;
            }
        }
        shown.clear();  // near the end: the newest rows fill the pane, as when following
    }
    for (size_t end = shown_entries.size(); int(shown.size()) < rows && end > 0;) {
        size_t s = row_start(end - 1);
        std::vector<pane_line> wrapped = row_lines(s, columns);
        shown.insert(shown.begin(), wrapped.begin(), wrapped.end());
        view_top = end = s;
    }
    if (int(shown.size()) > rows) shown.erase(shown.begin(), shown.end() - rows);
    return shown;
}

// A page moves the view by its rows less one, so that the row at one edge stays in sight at the
// other; a page down that reaches the newest line follows it again.
void trace_pane::scroll(trace_scroll where)
{
    if (shown_entries.empty()) return;
    switch (where) {
    case trace_scroll::home: top = 0; return;
    case trace_scroll::end: top = -1; return;
    case trace_scroll::page_up: {
        lines(page_rows, page_columns);  // where the view's top is now
        size_t s = view_top;
        for (int used = 0; s > 0;) {
            size_t before = row_start(s - 1);
            int rows = height(before);
            if (used > 0 && used + rows > page_rows - 1) break;
            used += rows;
            s = before;
        }
        top = long(shown_entries[s]);
        return;
    }
    case trace_scroll::page_down: {
        if (following()) return;
        lines(page_rows, page_columns);
        size_t s = view_top;
        for (int used = 0; s < shown_entries.size();) {
            int rows = height(s);
            if (used > 0 && used + rows > page_rows - 1) break;
            used += rows;
            s = row_end(s);
        }
        int rest = 0;
        for (size_t r = s; r < shown_entries.size() && rest <= page_rows; r = row_end(r)) rest += height(r);
        top = rest <= page_rows ? -1 : long(shown_entries[s]);
        return;
    }
    }
}

bool trace_pane::find(const std::string& text, bool backwards)
{
    size_t count = shown_entries.size();
    if (text.empty() || count == 0) return false;
    // Following the newest, the next line is the oldest and the one before is the newest.
    size_t from = following() ? (backwards ? 0 : count - 1) : position_of(size_t(top));
    if (from >= count) from = count - 1;
    for (size_t step = 1; step <= count; ++step) {
        size_t position = backwards ? (from + count - step) % count : (from + step) % count;
        if (plain_text(entries[shown_entries[position]].line.text).find(text) == std::string::npos) continue;
        top = long(shown_entries[row_start(position)]);
        return true;
    }
    return false;
}

void trace_pane::show_time(sim::clocks time)
{
    // The lines come in time order.
    auto later = std::partition_point(shown_entries.begin(), shown_entries.end(),
                                      [&](size_t index) { return entries[index].line.time < time; });
    if (later == shown_entries.end()) {
        top = -1;
        return;
    }
    top = long(shown_entries[row_start(size_t(later - shown_entries.begin()))]);
}

void trace_pane::show_line_of(sim::clocks time)
{
    auto later = std::partition_point(shown_entries.begin(), shown_entries.end(),
                                      [&](size_t index) { return entries[index].line.time <= time; });
    if (later == shown_entries.begin()) {
        show_time(time);
        return;
    }
    size_t position = size_t(later - shown_entries.begin()) - 1;
    if (row_start(position) != position || folded(position)) fold = false;  // a fold's one line hides it
    top = long(shown_entries[position]);
}

std::string trace_pane::history_text() const
{
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const entry& e = entries[i];
        if (e.represents == 1) {
            text += plain_text(e.line.text) + "\n";
            continue;
        }
        // A run folded for good: its one line, as the pane shows it.
        std::string fold = trace_time_text(e.line.time) + trace_indent(e.line.depth) + "... " +
                           std::to_string(e.represents) + " " + e.line.fold_group + ":";
        for (size_t k = 0; k < e.keys.size(); ++k)
            fold += (k ? ", " : " ") + std::to_string(e.keys[k].count) + " " + e.keys[k].key;
        text += fold + " (folded for good)\n";
    }
    return text;
}

std::string trace_pane::state_text() const
{
    std::string text = "trace: ";
    if (following() || shown_entries.empty()) {
        text += "newest";
    } else {
        size_t first = position_of(size_t(top));
        if (first == shown_entries.size()) --first;
        // The time as the lines have it, without the padding of their time column.
        std::string time = trace_time_text(entries[shown_entries[first]].line.time);
        time.erase(0, time.find_first_not_of(' '));
        time.erase(time.find_last_not_of(' ') + 1);
        text += "at " + time + " s";
    }
    text += fold ? ", folded" : ", unfolded";
    bool any = false;
    constexpr int HIDDEN_AT_FIRST = int(trace_kind::handler_ports);  // shown when asked for
    for (int kind = 0; kind < FILTERED_TRACE_KINDS; ++kind) {
        if (!hidden[kind] || kind == HIDDEN_AT_FIRST) continue;
        text += any ? " " : ", hiding ";
        text += TRACE_KIND_NAMES[kind];
        any = true;
    }
    if (!hidden[HIDDEN_AT_FIRST]) {
        text += ", showing ";
        text += TRACE_KIND_NAMES[HIDDEN_AT_FIRST];
    }
    return text;
}

// First the oldest half's runs of routine lines fold for good, each into one entry that keeps
// their count by key; if that leaves too little room, the oldest lines go, counted in a line of
// their own at the top.
void trace_pane::make_room()
{
    size_t half = entries.size() / 2;
    std::deque<entry> kept;
    long new_top = top;
    for (size_t i = 0; i < entries.size(); ++i) {
        entry& e = entries[i];
        bool merges = i < half && !kept.empty() && routine(i) && !kept.back().line.fold_group.empty() &&
                      kept.back().line.fold_group == e.line.fold_group &&
                      kept.back().line.depth == e.line.depth;
        if (long(i) == top) new_top = long(kept.size()) - (merges ? 1 : 0);
        if (!merges) {
            kept.push_back(std::move(e));
            continue;
        }
        entry& run = kept.back();
        if (run.represents == 1) run.keys = {{run.line.fold_key, 1}};
        std::vector<fold_count> adding =
            e.represents == 1 ? std::vector<fold_count>{{e.line.fold_key, 1}} : e.keys;
        for (const fold_count& k : adding) {
            bool found = false;
            for (fold_count& have : run.keys)
                if (have.key == k.key) have.count += k.count, found = true;
            if (!found) run.keys.push_back(k);
        }
        run.represents += e.represents;
    }
    entries.swap(kept);
    top = new_top;
    if (entries.size() <= capacity * 3 / 4) return index_all();

    // The oldest lines go but those that change the machine; only a history of nothing but such
    // lines loses the oldest of those too.
    size_t excess = entries.size() - capacity / 2;
    drop_oldest(excess, true);
    // The notes between the lines kept take room too: only a history still three quarters full
    // loses lines that change the machine.
    if (entries.size() > capacity * 3 / 4) drop_oldest(entries.size() - capacity / 2, false);
    index_all();
}

// Drops the oldest `count` entries; with `spare_kept` only from the older three quarters and not
// those that change the machine, so that the newest lines stay in any case. Each stretch that goes
// becomes a note in its place, or adds to the note before it. A view on a line that went starts at
// the note that says so.
void trace_pane::drop_oldest(size_t count, bool spare_kept)
{
    size_t older = spare_kept ? entries.size() * 3 / 4 : entries.size();
    std::deque<entry> thinned;
    long new_top = top;
    uint64_t stretch = 0;
    size_t note_at = 0;  // where the note of the stretch going now is, or goes
    auto note_text = [](sim::clocks time, uint64_t lines) {
        char text[96];
        snprintf(text, sizeof text, "... %llu older line%s dropped to keep the memory bounded",
                 (unsigned long long)lines, lines == 1 ? "" : "s");
        return pane_line{{text_role::warning, trace_time_text(time) + text}};
    };
    auto close_stretch = [&] {
        if (stretch == 0) return;
        entry& note = thinned[note_at];
        note.dropped_here += stretch;
        note.line.text = note_text(note.line.time, note.dropped_here);
        stretch = 0;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        entry& e = entries[i];
        bool goes = count > 0 && i < older && e.dropped_here == 0 && !(spare_kept && e.line.keeps);
        if (goes) {
            if (stretch == 0) {  // a note in the stretch's place, or the one just before it
                note_at = !thinned.empty() && thinned.back().dropped_here ? thinned.size() - 1 : thinned.size();
                if (note_at == thinned.size()) {
                    trace_entry note = {e.line.time, trace_kind::run, 0, "", "", {}, true};
                    thinned.push_back({note, 1, {}, 0});
                }
            }
            if (long(i) == top) new_top = long(note_at);
            stretch += e.represents;
            dropped += e.represents;
            --count;
            continue;
        }
        close_stretch();
        if (long(i) == top) new_top = long(thinned.size());
        thinned.push_back(std::move(e));
    }
    close_stretch();
    entries.swap(thinned);
    top = new_top;
}
