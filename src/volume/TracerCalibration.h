#pragma once

#include "volume/TracerAdministration.h"

#include <mutex>

// The tracer administration of one volume, shared by every holder of the
// volume (std::shared_ptr) and read from any thread: the record as read never
// changes, the record in force and its SUV multiplier change together under
// one hold of the lock.
class TracerCalibration
{
public:
    explicit TracerCalibration(TracerAdministration original)
        : original(original), current_(std::move(original))
    {
    }

    TracerCalibration(const TracerCalibration &) = delete;
    TracerCalibration &operator=(const TracerCalibration &) = delete;

    const TracerAdministration original;

    TracerAdministration current() const
    {
        std::lock_guard guard(lock_);
        return current_;
    }

    float multiplier() const
    {
        std::lock_guard guard(lock_);
        return multiplier_;
    }

    void update(TracerAdministration current, float multiplier)
    {
        std::lock_guard guard(lock_);
        current_ = std::move(current);
        multiplier_ = multiplier;
    }

private:
    mutable std::mutex lock_;
    TracerAdministration current_;
    float multiplier_ = 1;
};
