// The key script's parser (--keys, the page's --keys): whatever it accepts is in time order, and
// a time it writes for a recording reads back to the same clock.
#include <stdlib.h>

#include <string>

#include "key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    sim::key_script keys;
    std::string error;
    if (parse_key_script(text, keys, error)) {
        for (size_t i = 1; i < keys.bytes.size(); ++i)
            if (keys.bytes[i].time < keys.bytes[i - 1].time) abort();
    } else if (error.empty()) {
        abort();  // a mistake is always said
    }
    // A time just after the longest a script gives (a million million seconds) is past what it
    // reads: the check holds below it.
    static sim::clocks longest = 0;
    if (!longest && !parse_duration("1000000000000", longest)) abort();
    sim::clocks duration = 0;
    if (parse_duration(text, duration) && duration < longest) {
        sim::clocks exact = 0;
        std::string written = script_time_after(duration, exact);
        sim::clocks read = 0;
        if (exact <= duration || !parse_duration(written, read) || read != exact) abort();
    }
    return 0;
}
