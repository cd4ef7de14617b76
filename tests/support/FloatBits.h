#pragma once

#include <cstring>

// Equal to the bit: tells +0 from −0 and compares NaNs by their payload, which
// an equality test cannot.
inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
