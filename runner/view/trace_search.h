// The search of the trace pane, as every face offers it: the text to look for, marked wherever a
// row shows it (text_role::match) from the moment it is typed; a find moves the view to the next
// line shown that holds it (the one before, backwards), from the view's first line on and round
// past either end; once found, next and previous go on from there. A find that fails leaves the
// view where it is and says why, for the face to show. Draws nothing.
#pragma once

#include <string>

#include "trace_pane.h"

class trace_search {
  public:
    explicit trace_search(trace_pane& pane) : pane(pane) {}

    // The text as typed so far: marked, the view where it is, found no more.
    void set_text(const std::string& text);
    const std::string& text() const { return looked_for; }
    // Moves to the next match (the previous one, `backwards`). Returns "" when one was found, or
    // what the face says on a miss: "type what to look for" with no text, "not in the trace
    // shown" when no line shown holds it (hidden kinds are not searched).
    std::string find(bool backwards = false);
    // Whether the last find found the text, and nothing was typed since: then next and previous
    // go on from the match.
    bool found() const { return was_found; }
    // The search closed: no text, no mark; the view stays where it is.
    void close();

  private:
    trace_pane& pane;
    std::string looked_for;
    bool was_found = false;
};
