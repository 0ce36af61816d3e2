// A recording replayed: the key script read from a file (--keys-file), through the options' own
// reading of the file, gives the keys that the same text gives typed after --keys.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "key_script.h"
#include "options.h"

namespace {

std::string recording_path()
{
    char path[] = "/tmp/pcsim-fuzz-recording-XXXXXX";
    int file = mkstemp(path);
    if (file < 0) abort();
    close(file);
    return path;
}

bool same_keys(const sim::key_script& a, const sim::key_script& b)
{
    if (a.bytes.size() != b.bytes.size()) return false;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i].time != b.bytes[i].time || a.bytes[i].byte != b.bytes[i].byte) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = recording_path();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

    std::string command = "pcsim", headless = "--headless", option = "--keys-file", program = "timerdemo";
    std::string named = path;
    char* argv[] = {command.data(), headless.data(), option.data(), named.data(), program.data(), nullptr};
    pcsim_options parsed;
    std::string mistake;
    if (!read_options(5, argv, parsed, mistake)) abort();  // any file that short is a script's text

    sim::key_script replayed, typed;
    std::string replay_error, typed_error;
    bool replay_ok = parse_key_script(parsed.run.key_script, replayed, replay_error);
    bool typed_ok = parse_key_script(std::string(reinterpret_cast<const char*>(data), size), typed, typed_error);
    if (replay_ok != typed_ok || (replay_ok && !same_keys(replayed, typed))) abort();
    return 0;
}
