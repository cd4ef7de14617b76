/*
 * Presents a float block through one pointer and length, whether a vector or a malloc block owns
 * it, so readers need not know which. Each operation that changes the owner must update the
 * pointer and length with it. Moves hand over all of them and leave the source empty, while copies
 * end up in a vector whatever the source used.
 */
#include "volume/VoxelArray.h"

#include "platform/HugePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

void VoxelArray::FreeBlock::operator()(float *block) const
{
    std::free(block);
}

VoxelArray::VoxelArray(std::vector<float> values) noexcept
    : adopted_(std::move(values)), data_(adopted_.data()), size_(adopted_.size())
{
}

VoxelArray VoxelArray::uninitialized(std::size_t count)
{
    VoxelArray array;
    if (count == 0)
        return array;
    // Without this check the byte count could wrap round and yield a block far too small.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    // malloc rather than new[]: floats need no construction, and the block
    // is left exactly as the system hands it over.
    auto *block = static_cast<float *>(std::malloc(count * sizeof(float)));
    if (!block)
        throw std::bad_alloc();
    adviseHugePages(block, count * sizeof(float));
    array.block_.reset(block);
    array.data_ = block;
    array.size_ = count;
    return array;
}

VoxelArray::VoxelArray(const VoxelArray &other)
    : adopted_(other.begin(), other.end()), data_(adopted_.data()), size_(adopted_.size())
{
}

VoxelArray &VoxelArray::operator=(const VoxelArray &other)
{
    // The copy is complete before the move assignment replaces anything, so a failed allocation
    // leaves this array as it was.
    if (this != &other)
        *this = VoxelArray(other);
    return *this;
}

VoxelArray::VoxelArray(VoxelArray &&other) noexcept
    : adopted_(std::move(other.adopted_)), block_(std::move(other.block_)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
    // A moved vector keeps its buffer, so the pointer taken above stays valid.
    other.adopted_.clear();
}

VoxelArray &VoxelArray::operator=(VoxelArray &&other) noexcept
{
    // Moving onto itself would otherwise end with the pointer and size cleared.
    if (this == &other)
        return *this;
    adopted_ = std::move(other.adopted_);
    block_ = std::move(other.block_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    other.adopted_.clear();
    return *this;
}

VoxelArray::~VoxelArray() = default;

bool operator==(const VoxelArray &a, const VoxelArray &b)
{
    // Compares lengths and float values, so an array holding a NaN is unequal even to itself.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const VoxelArray &a, const std::vector<float> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
