// What an oracle does with a finding, shared by the targets that have
// oracles of their own beyond the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmora_fuzz {

// The input being run, for a finding to keep.
struct CurrentInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
inline CurrentInput& Running() {
    static CurrentInput input;
    return input;
}

// A finding of an oracle: what it saw, then the trap. With
// PELMORA_FUZZ_SURVEY naming a directory, a run goes on past its findings
// (while a known fault is open, so that it still shows every other kind):
// each finding's text is appended to findings.txt there and its input kept
// as finding-<hash>.
inline void Finding(const std::string& what) {
    fprintf(stderr, "FINDING: %s\n", what.c_str());
    fflush(stderr);
    const char* dir = getenv("PELMORA_FUZZ_SURVEY");
    if (dir == nullptr || *dir == 0) __builtin_trap();
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < Running().size; ++i) hash = (hash ^ Running().data[i]) * 1099511628211ull;
    char name[32];
    snprintf(name, sizeof name, "finding-%016llx", static_cast<unsigned long long>(hash));
    if (FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "wb")) {
        if (Running().size > 0) fwrite(Running().data, 1, Running().size, f);
        fclose(f);
    }
    if (FILE* f = fopen((std::string(dir) + "/findings.txt").c_str(), "a")) {
        fprintf(f, "%s %s\n", name, what.c_str());
        fclose(f);
    }
}

}  // namespace pelmora_fuzz
