/*
 * Tables pair each number with the name the page's script knows it by, and vocabulary_json() joins
 * them with the lists of programs, speeds and filters into one JSON object. The text is put
 * together by plain concatenation with no escaping, so a name in the tables must hold no quote,
 * backslash or control character.
 */
#include <stddef.h>
#include <stdio.h>

#include "clock_control.h"
#include "machine_types.h"
#include "page_arguments.h"
#include "page_protocol.h"
#include "programs.h"
#include "trace_pane.h"
#include "view_action.h"

namespace page {

namespace {

// A template, so that one object() serves the tables of scoped enums and the table of size_t
// offsets alike.
template <typename number> struct named {
    const char* name;  // as the page's script calls it
    number value;
};

// "{"keyDown":0,...}"
template <typename number, size_t count> std::string object(const named<number> (&entries)[count])
{
    std::string json = "{";
    // The comma goes before each entry but the first: search_steps gives
    // {"next":0,"previous":1,"typed":2}. The cast to int is needed because a scoped enum does not
    // convert by itself.
    for (size_t i = 0; i < count; ++i)
        json += (i ? ",\"" : "\"") + std::string(entries[i].name) + "\":" + std::to_string(int(entries[i].value));
    return json + "}";
}

// The script finds a name by its position, so the order of `names` is part of what is told; a
// count of 0 gives [].
std::string strings(const char* const* names, int count)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i) json += (i ? ",\"" : "\"") + std::string(names[i]) + "\"";
    return json + "]";
}

// Nothing ties this table to the enum: a kind added there stays unknown to the script until it has
// a row here.
constexpr named<input> inputs[] = {
    {"keyDown", input::key_down}, {"keyUp", input::key_up},         {"stroke", input::stroke},
    {"action", input::action},    {"scroll", input::scroll},        {"traceSize", input::trace_size},
    {"search", input::search},    {"leave", input::leave},          {"timeline", input::timeline},
    {"showTime", input::show_time}, {"chooseLine", input::choose_line},
    {"command", input::command},  {"interrupt", input::interrupt},
};
// Not the whole of view_action: quit and next_layout, for instance, have no name here.
constexpr named<view_action> actions[] = {
    {"pauseOrResume", view_action::pause_or_resume}, {"step", view_action::step},
    {"slower", view_action::slower},                 {"faster", view_action::faster},
    {"toggleFolding", view_action::toggle_folding},
};
constexpr named<trace_scroll> scrolls[] = {
    {"pageUp", trace_scroll::page_up}, {"pageDown", trace_scroll::page_down},
    {"home", trace_scroll::home},      {"end", trace_scroll::end},
};
constexpr named<search_step> search_steps[] = {
    {"next", search_step::next}, {"previous", search_step::previous}, {"typed", search_step::typed}};
// Byte offsets from the start of page_screen, taken with offsetof so that they follow a change of
// the struct. With 25 rows of 80 columns, cells start at 4, the palette at 4 + 4000 = 4004 and the
// pixels at 4004 + 768 = 4772.
constexpr named<size_t> screen_layout[] = {
    {"rows", PC_SCREEN_ROWS},
    {"columns", PC_SCREEN_COLUMNS},
    {"width", GRAPHICS_WIDTH},
    {"height", GRAPHICS_HEIGHT},
    {"cells", offsetof(page_screen, cells)},
    {"palette", offsetof(page_screen, palette)},
    {"pixels", offsetof(page_screen, pixels)},
};

}  // namespace

std::string vocabulary_json()
{
    std::vector<const char*> programs, com_files, speeds;
    // Programs and .COM files are gathered in the same order, so one index fits both lists.
    for (int i = 0; i < hosted_program_count; ++i) programs.push_back(hosted_programs[i].name);
    for (int i = 0; i < hosted_program_count; ++i) com_files.push_back(hosted_programs[i].com_file);
    for (int i = 0; i < clock_speed_count; ++i) speeds.push_back(clock_speeds[i].name);
    std::string shape = "{";
    // Each field's value is its place in a shape's run of doubles: "type" is 0, "x1" 2, "name" 12.
    for (size_t i = 0; i < sizeof TIMELINE_SHAPE_FIELDS / sizeof *TIMELINE_SHAPE_FIELDS; ++i)
        shape += (i ? ",\"" : "\"") + std::string(TIMELINE_SHAPE_FIELDS[i]) + "\":" + std::to_string(i);
    shape += "}";
    return "{\"input\":" + object(inputs) + ",\"action\":" + object(actions) +
           ",\"filterAction\":" + std::to_string(FILTER_ACTION) + ",\"scroll\":" + object(scrolls) +
           ",\"search\":" + object(search_steps) +
           ",\"filterNames\":" + strings(TRACE_KIND_NAMES, FILTERED_TRACE_KINDS) +
           ",\"programs\":" + strings(programs.data(), int(programs.size())) +
           ",\"comFiles\":" + strings(com_files.data(), int(com_files.size())) +
           ",\"programsFolder\":\"" + PAGE_PROGRAMS_FOLDER + "\"" +
           ",\"speeds\":" + strings(speeds.data(), int(speeds.size())) + ",\"screen\":" + object(screen_layout) +
           ",\"pitInputHz\":" + std::to_string(sim::PIT_INPUT_HZ) + ",\"shape\":" + shape + "}";
}

}  // namespace page
