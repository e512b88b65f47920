#pragma once

// Measurements on rendered output shared by the tests.

#include <cmath>
#include <vector>

// Index of the first sample whose magnitude exceeds the threshold, or -1.
inline int firstAbove(const std::vector<double>& signal, double threshold)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
        if (std::abs(signal[n]) > threshold)
            return static_cast<int>(n);
    return -1;
}
