// A fuzz input as a command line: one argument a line, behind the command's own name, as the
// dictionaries and the seeds write them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct fuzz_arguments {
    std::vector<std::string> texts;
    std::vector<char*> argv;  // into texts, null at the end

    fuzz_arguments(const char* command, const uint8_t* data, size_t size)
    {
        texts.push_back(command);
        std::string line;
        for (size_t at = 0; at <= size; ++at) {
            // A NUL ends an argument as the process's argv would have it: the rest of its line is lost.
            if (at == size || data[at] == '\n') {
                texts.push_back(line.c_str());
                line.clear();
            } else {
                line += char(data[at]);
            }
        }
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
    }
    int argc() const { return int(argv.size() - 1); }
};
