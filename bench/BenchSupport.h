// Timing and memory helpers the benchmarks share, and pdfsig's CPU time as
// a floor. Ratios to a floor use the thread's CPU time (a child's user and
// system time for pdfsig): on a busy machine wall-clock time measures the
// other processes as much as the code.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace benchsupport {

inline double CpuSeconds() {
    struct timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median CPU time of `runs` calls of f.
template <class F>
double MedianSeconds(int runs, F f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuSeconds();
        f();
        times.push_back(CpuSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline long CurrentRssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Free heap pages go back to the system first, so that a step reusing them
// does not hide what it needs; then the process's peak resident size starts
// again from what it holds now.
inline void ResetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline long PeakRssKb() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The CPU time (user and system) pdfsig spends reading the file, as a
// child process; its output goes nowhere. -1 when it could not run.
inline double PdfsigSeconds(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "pdfsig";
    std::string file = path;
    char* argv[] = {program, &file[0], nullptr};
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, program, &actions, nullptr, argv, ::environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    struct rusage usage;
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Whether pdfsig finds a valid signature over the whole of the file (the
// self-signed certificate's trust aside). The path is one the benchmarks
// made, without quotes in it.
inline bool PdfsigFindsValid(const std::string& path) {
    FILE* out = ::popen(("pdfsig '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return false;
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) != 0) text.append(buffer, n);
    ::pclose(out);
    return text.find("Signature is Valid") != std::string::npos &&
           text.find("Total document signed") != std::string::npos;
}

}  // namespace benchsupport
