#pragma once

#include <algorithm>
#include <vector>

// The value below which the given share of the samples lies.
inline double quantile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * double(samples.size() - 1) + 0.5);
    return samples[index];
}

inline double median(const std::vector<double> &samples)
{
    return quantile(samples, 0.5);
}
