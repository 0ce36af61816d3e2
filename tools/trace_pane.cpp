/*
 * Holds trace entries in a deque and shows them as rows, where a row is one entry or a folded run
 * of routine ones. row_start and row_end find a row's bounds, row_text words it, and lines and
 * scroll step back with previous_row and forward with next_visible. The view's position, top, is
 * an index into the entries, or -1 to follow the newest. When add passes the capacity, make_room
 * folds or drops old entries and moves top along, so no other index stays good across an add.
 */
#include "trace_pane.h"

#include <stdio.h>

// Indexed by the number of the trace_kind, as is hidden, so the order must follow the enum.
const char* const TRACE_KIND_NAMES[FILTERED_TRACE_KINDS] = {"timer",   "keyboard", "ports",
                                                            "vectors", "screen",   "calls"};

namespace {

// Everything past `columns` is cut; the texts are ASCII, a byte a column.
pane_line cut(const pane_line& line, int columns)
{
    pane_line shown;
    size_t room = columns > 0 ? size_t(columns) : 0;
    for (const text_span& span : line) {
        if (room == 0) break;
        shown.push_back({span.role, span.text.substr(0, room)});
        room -= shown.back().text.size();
    }
    return shown;
}

}  // namespace

// At least 16, so that after make_room drops entries down to half there is still a front entry to
// take the time from.
trace_pane::trace_pane(size_t capacity) : capacity(capacity < 16 ? 16 : capacity) {}

void trace_pane::add(const trace_entry& line)
{
    entries.push_back({line, 1, {}});
    ++added;
    if (entries.size() > capacity) make_room();
}

bool trace_pane::shown(trace_kind kind) const
{
    return kind == trace_kind::run || !hidden[int(kind)];
}

void trace_pane::toggle_filter(trace_kind kind)
{
    if (kind != trace_kind::run) hidden[int(kind)] = !hidden[int(kind)];
}

void trace_pane::toggle_folding() { fold = !fold; }

bool trace_pane::visible(size_t index) const { return shown(entries[index].line.kind); }

bool trace_pane::routine(size_t index) const { return !entries[index].line.fold_group.empty(); }

bool trace_pane::same_run(size_t a, size_t b) const
{
    const trace_entry &first = entries[a].line, &second = entries[b].line;
    return routine(a) && routine(b) && first.fold_group == second.fold_group && first.depth == second.depth;
}

size_t trace_pane::next_visible(size_t index) const
{
    while (index < entries.size() && !visible(index)) ++index;
    return index;
}

// With folding on, a run is the visible routine entries of one group at one depth with nothing
// visible between them but each other; hidden lines do not break it.
size_t trace_pane::row_start(size_t index) const
{
    if (!fold || !routine(index)) return index;
    size_t start = index;
    for (size_t i = index; i-- > 0;) {
        if (!visible(i)) continue;
        if (!same_run(i, index)) break;
        start = i;
    }
    // The whole run is counted, not just the part before index, and in lines rather than entries:
    // one entry folded for good stands for several. A run that is too short is not folded, so the
    // entry is its own row.
    uint64_t lines = 0;
    for (size_t i = start; i < entries.size(); ++i) {
        if (!visible(i)) continue;
        if (!same_run(i, start)) break;
        lines += entries[i].represents;
    }
    return lines >= SHORTEST_FOLD ? start : index;
}

// start must come from row_start, or the count would miss the lines before it. The end lies just
// after the last visible entry of the run; hidden ones beyond it are left for next_visible to
// skip.
size_t trace_pane::row_end(size_t start) const
{
    if (!fold || !routine(start)) return start + 1;
    uint64_t lines = 0;
    size_t end = start + 1;
    for (size_t i = start; i < entries.size(); ++i) {
        if (!visible(i)) continue;
        if (!same_run(i, start)) break;
        lines += entries[i].represents;
        end = i + 1;
    }
    return lines >= SHORTEST_FOLD ? end : start + 1;
}

long trace_pane::previous_row(size_t start) const
{
    for (size_t i = start; i-- > 0;)
        if (visible(i)) return long(row_start(i));
    return -1;
}

pane_line trace_pane::row_text(size_t start, size_t end) const
{
    const entry& first = entries[start];
    // An entry folded for good does not leave here, so it prints as a summary even when alone or
    // with folding off.
    if (end == start + 1 && first.represents == 1) return first.line.text;
    uint64_t total = 0;
    bool for_good = false;
    std::vector<fold_count> keys;
    // Adds to a key's count or appends the key, so keys print in the order they first appear. A
    // folded entry with 3 A and 2 B followed by a single A gives 6 lines: 4 A, 2 B.
    auto count = [&keys](const std::string& key, uint64_t n) {
        for (fold_count& k : keys)
            if (k.key == key) return void(k.count += n);
        keys.push_back({key, n});
    };
    for (size_t i = start; i < end; ++i) {
        if (!visible(i)) continue;
        const entry& e = entries[i];
        total += e.represents;
        if (e.represents > 1) {
            for_good = true;
            for (const fold_count& k : e.keys) count(k.key, k.count);
        } else {
            count(e.line.fold_key, 1);
        }
    }
    char number[32];
    snprintf(number, sizeof number, "%llu", (unsigned long long)total);
    std::string text = trace_time_text(first.line.time) + trace_indent(first.line.depth) + "... " + number + " " +
                       first.line.fold_group + ":";
    for (size_t k = 0; k < keys.size(); ++k) {
        text += k ? ", " : " ";
        if (keys.size() > 1) {
            snprintf(number, sizeof number, "%llu ", (unsigned long long)keys[k].count);
            text += number;
        }
        text += keys[k].key;
    }
    if (for_good) text += " (folded for good)";
    return {{text_role::dim, text}};
}

std::vector<pane_line> trace_pane::lines(int rows, int columns)
{
    // Set before the early return: scroll pages by the height last asked for, at least 1.
    page_rows = rows > 1 ? rows : 1;
    std::vector<size_t> starts;  // of the rows shown, newest first or oldest first as built
    if (rows <= 0 || entries.empty()) return {};
    if (!following()) {
        // top may be a hidden line or lie inside a run, so the view begins at the row that holds
        // the next visible line.
        size_t first = next_visible(size_t(top));
        if (first < entries.size()) {
            for (size_t s = row_start(first); s < entries.size() && int(starts.size()) < rows;
                 s = next_visible(row_end(s)))
                starts.push_back(s);
        }
        // Near the end, the rows before fill the pane.
        for (long s = starts.empty() ? long(entries.size()) : long(starts.front());
             int(starts.size()) < rows && (s = previous_row(size_t(s))) >= 0;)
            starts.insert(starts.begin(), size_t(s));
    } else {
        for (long s = long(entries.size()); int(starts.size()) < rows && (s = previous_row(size_t(s))) >= 0;)
            starts.insert(starts.begin(), size_t(s));
    }
    std::vector<pane_line> shown;
    for (size_t s : starts) shown.push_back(cut(row_text(s, row_end(s)), columns));
    return shown;
}

void trace_pane::scroll(trace_scroll where)
{
    if (entries.empty()) return;
    switch (where) {
    case trace_scroll::home: top = 0; return;
    case trace_scroll::end: top = -1; return;
    case trace_scroll::page_up: {
        long s = following() ? long(entries.size()) : long(row_start(next_visible(size_t(top))));
        // The view's top row when following: a page above the end.
        if (following())
            for (int i = 0; i < page_rows && previous_row(size_t(s)) >= 0; ++i) s = previous_row(size_t(s));
        // One row less than a page, so one stays in view. Following 100 single-line rows with a
        // page of 10, s goes from 100 to 90, the view's present top, then to 81.
        for (int i = 0; i < page_rows - 1 && previous_row(size_t(s)) >= 0; ++i) s = previous_row(size_t(s));
        top = s;
        return;
    }
    case trace_scroll::page_down: {
        if (following()) return;
        size_t s = next_visible(size_t(top));
        if (s < entries.size()) s = row_start(s);
        for (int i = 0; i < page_rows - 1 && s < entries.size(); ++i) s = next_visible(row_end(s));
        // A page that reaches the newest line follows it again.
        size_t rest = 0;
        // Counts the rows from s, but no more than a page. With a page of 10, nine rows left
        // return to following and ten keep the view at s.
        for (size_t r = s; r < entries.size() && rest < size_t(page_rows); r = next_visible(row_end(r))) ++rest;
        top = rest < size_t(page_rows) ? -1 : long(s);
        return;
    }
    }
}

std::string trace_pane::state_text() const
{
    std::string text = "trace: ";
    if (following() || entries.empty()) {
        text += "newest";
    } else {
        size_t first = next_visible(size_t(top));
        text += "at " + trace_time_text(entries[first < entries.size() ? first : entries.size() - 1].line.time);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text += " s";
    }
    text += fold ? ", folded" : ", unfolded";
    bool any = false;
    for (int kind = 0; kind < FILTERED_TRACE_KINDS; ++kind) {
        if (!hidden[kind]) continue;
        text += any ? " " : ", hiding ";
        text += TRACE_KIND_NAMES[kind];
        any = true;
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
        // Only direct neighbours merge here, and filters play no part: a hidden line between two
        // routine ones keeps them apart, unlike in row_start.
        bool merges = i < half && !kept.empty() && routine(i) && !kept.back().line.fold_group.empty() &&
                      kept.back().line.fold_group == e.line.fold_group && kept.back().line.depth == e.line.depth;
        // top follows its entry: to the run that takes it in, or to the place it is about to get.
        // -1 matches no index and stays.
        if (long(i) == top) new_top = long(kept.size()) - (merges ? 1 : 0);
        if (!merges) {
            kept.push_back(std::move(e));
            continue;
        }
        entry& run = kept.back();
        if (run.represents == 1) run.keys = {{run.line.fold_key, 1}};
        std::vector<fold_count> adding = e.represents == 1 ? std::vector<fold_count>{{e.line.fold_key, 1}} : e.keys;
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
    // With a capacity of 1000, folding down to 750 is enough and nothing is dropped; above that,
    // entries go until 500 remain, so the next call is a while off.
    if (entries.size() <= capacity * 3 / 4) return;

    bool noted = !entries.empty() && entries.front().line.kind == trace_kind::run && dropped > 0;
    if (noted) entries.pop_front();
    long shift = noted ? 1 : 0;
    while (entries.size() > capacity / 2) {
        dropped += entries.front().represents;
        entries.pop_front();
        ++shift;
    }
    // With the old note and 100 entries gone, shift is 101: a top of 150 becomes 49, then 50 once
    // the new note is in front. A top that was itself dropped moves to the oldest entry left.
    if (top >= 0) top = top - shift < 0 ? 0 : top - shift;
    char text[96];
    snprintf(text, sizeof text, "... %llu older lines dropped to keep the memory bounded", (unsigned long long)dropped);
    sim::clocks time = entries.front().line.time;
    trace_entry note = {time, trace_kind::run, 0, "", "", {{text_role::warning, trace_time_text(time) + text}}};
    entries.push_front({note, 1, {}});
    if (top >= 0) ++top;
}
