/*
 * Takes one run from its options to its end: open() loads what the options name, make_machine()
 * resets the machine with that key script and with hooks that lead back into this object, and go()
 * hands over to the program. Whether a .COM path was given decides at each stage between the host
 * build and the processor core, down to how variables are read and code is named. open() has to
 * come first, since the later steps use what it loaded.
 */
#include "run.h"

#include <stdio.h>

#include <stdexcept>

#include "key_script.h"
#include "machine_state.h"
#ifdef PCSIM_PROCESSOR_CORE
#include "com_build.h"
#include "processor.h"
#endif

std::string outcome_text(sim::outcome how, int exit_code, const std::string& message, sim::clocks at)
{
    char time[48];
    snprintf(time, sizeof time, " at %.6f s", double(at) / double(sim::PIT_INPUT_HZ));
    switch (how) {
    case sim::outcome::ended: return "the program ended with exit code " + std::to_string(exit_code) + time;
    case sim::outcome::hang: return std::string("the program hangs") + time + ": " + message;
    case sim::outcome::time_limit:
        return std::string("the time limit passed") + time + ", the program still running";
    case sim::outcome::fault:
        return std::string("the simulated PC stopped on a fault") + time + ": " + message;
    case sim::outcome::stopped: return std::string("the run was stopped") + time + ": " + message;
    case sim::outcome::running: break;
    }
    return "the program is still running";
}

std::string program_run::open(const run_options& options)
{
    // What an earlier open() loaded is dropped before anything can fail, so an error never leaves
    // the old program's symbols beside the new options. Listeners stay subscribed.
    given = options;
    keys = {};
    com_image.clear();
    variable_addresses.clear();
    names = {};
    lines = {};
    lines_note.clear();
    std::string error;
    if (!parse_key_script(options.key_script, keys, error)) return "in the key script: " + error;
    if (options.core) sim::choose_processor_core(*options.core);
    if (options.com_path.empty()) return "";
#ifdef PCSIM_PROCESSOR_CORE
    sim::com_build binary;
    try {
        // The panel and the timeline read the program's variables by their symbols: an ELF file
        // without one is refused here rather than found out in the middle of the run.
        std::vector<std::string> needed;
        for (int i = 0; i < options.watch.variable_count; ++i)
            needed.push_back(options.watch.variables[i].name);
        binary = sim::load_com_build(options.com_path, needed, PCSIM_SOURCE_ROOT);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    com_image = binary.com.com_image;
    // The offsets become linear addresses here because variables() uses them as indexes into
    // sim::memory().
    for (const auto& [name, offset] : binary.symbols) variable_addresses[name] = sim::linear(sim::PROGRAM_SEGMENT, offset);
    names = program_symbols(binary.image_symbols);
    lines = std::move(binary.lines);
    lines_note = binary.lines_unreadable;
    return "";
#else
    return "the real .COM runs on the processor core, which this build of the runner has not";
#endif
}

void program_run::make_machine(sim::machine_config config)
{
    config.keyboard = keys.bytes;
    // Both hooks hold `this`, so the object must neither move nor be destroyed while the machine
    // can still call them.
    config.on_event = [this](const sim::machine_event& event) { this->event(event); };
    config.on_poll = [this] { poll(); };
    config.poll_interval = HOST_POLL_INTERVAL;
    sim::reset(sim::machine_state_of_this_process(), config);
#ifdef PCSIM_PROCESSOR_CORE
    if (binary()) return account.start(sim::instructions_executed);
#endif
    account.start();
}

void program_run::subscribe(listener heard) { listeners.push_back(std::move(heard)); }

void program_run::event(const sim::machine_event& event)
{
    account.event(event);
    // Calling an empty std::function throws, hence the test. A listener must not subscribe another
    // from inside its call, as push_back may reallocate the vector under this loop.
    for (const listener& heard : listeners)
        if (heard.event) heard.event(event);
}

void program_run::poll()
{
    for (const listener& heard : listeners)
        if (heard.poll) heard.poll();
}

void program_run::go(const std::function<bool()>& end_hook)
{
#ifdef PCSIM_PROCESSOR_CORE
    // Nothing returns after this call: it is relied on not to come back, or the host build's
    // procedure would be run next.
    if (binary()) sim::run_com_program(com_image, {}, end_hook);
#endif
    sim::run_program(given.main_procedure, end_hook);
}

variable_reader program_run::variables() const
{
    if (!binary()) return read_host_variable;
    // The reader looks the name up at each call through `this`, so it must not outlive the run,
    // and after another open() it reads by the new addresses.
    return [this](const watched_variable& variable) {
        auto found = variable_addresses.find(variable.name);
        if (found == variable_addresses.end())
            throw std::runtime_error(std::string("the program has no symbol ") + variable.name);
        return variable_value(variable, sim::memory() + found->second);
    };
}

address_namer program_run::code_names() const
{
    // The host build gets a null namer, which a caller has to allow for.
    if (!binary()) return nullptr;
    return [this](uint16_t segment, uint16_t offset) { return names.name_at(segment, offset); };
}

std::string program_run::how_it_ended() const
{
    const sim::machine_state& s = sim::state();
    return outcome_text(s.how, s.exit_code, s.message, s.now);
}
