// Timing and memory helpers the benchmarks share. Ratios to a floor use the
// thread's CPU time: on a busy machine wall-clock time measures the other
// processes as much as the code.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

}  // namespace benchsupport
