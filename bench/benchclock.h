#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

namespace tivra::bench {

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the calling thread: on a machine shared with other work it
// leaves out the time spent waiting for a core, which wall time does not.
inline std::int64_t threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The same for the whole process, every thread included.
inline std::int64_t processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The middle value; the mean of the two middle ones for an even count.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Times op in thread CPU time: each run repeats it until at least minNs have
// passed and keeps the time of one call; the result is the median of the
// runs, in nanoseconds. One untimed call first warms caches and prepared
// statements.
template <typename Op>
double medianNs(int runs, std::int64_t minNs, Op &&op)
{
    op();
    std::vector<double> perCall;
    for (int run = 0; run < runs; ++run) {
        int calls = 0;
        const std::int64_t start = threadCpuNs();
        std::int64_t elapsed = 0;
        do {
            op();
            ++calls;
            elapsed = threadCpuNs() - start;
        } while (elapsed < minNs);
        perCall.push_back(double(elapsed) / calls);
    }
    return median(perCall);
}

} // namespace tivra::bench
