/*
 * Keeps the search text and the last find's result, while the pane does the marking and moving.
 */
#include "trace_search.h"

void trace_search::set_text(const std::string& text)
{
    looked_for = text;
    // A hit on the old text says nothing about the new.
    was_found = false;
    pane.highlight(looked_for);
}

std::string trace_search::find(bool backwards)
{
    was_found = pane.find(looked_for, backwards);
    if (was_found) return "";
    return looked_for.empty() ? "type what to look for" : "not in the trace shown";
}

void trace_search::close()
{
    looked_for.clear();
    was_found = false;
    pane.highlight("");
}
