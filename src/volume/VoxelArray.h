#pragma once

// The voxel values of a volume: one contiguous block of floats, column
// fastest, then row, then slice. A block either adopts a std::vector<float>
// (derived volumes, small volumes made in code) or is taken from the system
// without being initialised, for a builder that writes every value itself:
// zero-filling hundreds of megabytes on one thread before the decoders
// overwrite them costs more than the decoding.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class VoxelArray
{
public:
    using value_type = float;
    using size_type = std::size_t;
    using iterator = float *;
    using const_iterator = const float *;

    VoxelArray() = default;
    // Adopts the vector's storage; nothing is copied. Implicit, so that a
    // vector of values stands wherever voxels are expected.
    VoxelArray(std::vector<float> values) noexcept; // NOLINT(google-explicit-constructor)

    // count values whose content is undefined until written; the pages are
    // first touched by whoever writes them. Throws std::bad_alloc.
    static VoxelArray uninitialized(std::size_t count);

    // Copies are deep, and explicit in intent at the call sites that make them.
    VoxelArray(const VoxelArray &other);
    VoxelArray &operator=(const VoxelArray &other);
    VoxelArray(VoxelArray &&other) noexcept;
    VoxelArray &operator=(VoxelArray &&other) noexcept;
    ~VoxelArray();

    float *data() { return data_; }
    const float *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    float &operator[](std::size_t index) { return data_[index]; }
    float operator[](std::size_t index) const { return data_[index]; }

    float *begin() { return data_; }
    float *end() { return data_ + size_; }
    const float *begin() const { return data_; }
    const float *end() const { return data_ + size_; }

    operator std::span<const float>() const { return {data_, size_}; } // NOLINT(google-explicit-constructor)
    std::vector<float> toVector() const { return {begin(), end()}; }

    friend bool operator==(const VoxelArray &a, const VoxelArray &b);
    friend bool operator==(const VoxelArray &a, const std::vector<float> &b);

private:
    struct FreeBlock {
        void operator()(float *block) const;
    };

    std::vector<float> adopted_;
    std::unique_ptr<float[], FreeBlock> block_;
    float *data_ = nullptr;
    std::size_t size_ = 0;
};
