#include "measure/Region.h"

#include <bit>
#include <cstdint>

namespace {

void combine(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Equal floats must hash alike: −0 and +0 compare equal but differ in their
// bits, so zero is hashed as +0.
void combine(std::size_t &seed, float value)
{
    combine(seed, std::size_t(std::bit_cast<std::uint32_t>(value == 0 ? 0.f : value)));
}

void combine(std::size_t &seed, Vec3 v)
{
    combine(seed, v.x);
    combine(seed, v.y);
    combine(seed, v.z);
}

} // namespace

std::size_t hashValue(const Region &region, std::size_t seed) noexcept
{
    combine(seed, region.center);
    combine(seed, region.normal);
    combine(seed, region.radius);
    combine(seed, caseIndex(region.tool));
    combine(seed, region.vertices.size());
    for (const Vec3 &vertex : region.vertices)
        combine(seed, vertex);
    return seed;
}
