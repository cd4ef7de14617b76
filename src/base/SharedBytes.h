#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// An immutable run of bytes kept alive by a shared owner. Values and frames of
// one file are views into that file's one buffer, so copying a data set or
// handing a frame to another thread never copies pixel data.
class SharedBytes
{
public:
    SharedBytes() = default;
    SharedBytes(std::shared_ptr<const void> owner, const std::uint8_t *data, std::size_t size)
        : owner_(std::move(owner)), data_(data), size_(size)
    {
    }

    // Takes ownership of a buffer without copying it.
    static SharedBytes adopt(std::vector<std::uint8_t> &&bytes)
    {
        auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        return SharedBytes(owner, owner->data(), owner->size());
    }

    static SharedBytes copyOf(const void *data, std::size_t size)
    {
        const auto *begin = static_cast<const std::uint8_t *>(data);
        return adopt(std::vector<std::uint8_t>(begin, begin + size));
    }

    static SharedBytes copyOf(std::span<const std::uint8_t> bytes)
    {
        return copyOf(bytes.data(), bytes.size());
    }

    const std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    const std::uint8_t *begin() const { return data_; }
    const std::uint8_t *end() const { return data_ + size_; }

    // A view of part of this run sharing the same owner; the range must lie inside.
    SharedBytes slice(std::size_t offset, std::size_t length) const
    {
        return SharedBytes(owner_, data_ + offset, length);
    }

    const std::shared_ptr<const void> &owner() const { return owner_; }

    friend bool operator==(const SharedBytes &a, const SharedBytes &b)
    {
        if (a.size_ != b.size_)
            return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (a.data_[i] != b.data_[i])
                return false;
        return true;
    }

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};
