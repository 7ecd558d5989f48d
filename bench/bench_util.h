#pragma once

// What the benchmarks share.

#include <algorithm>
#include <vector>

namespace bench {

// The median of a run's samples (of an even count, the mean of the middle two).
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench
