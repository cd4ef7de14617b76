#pragma once

#include <exception>
#include <stop_token>

// Thrown inside a long computation when its stop token was requested, so that
// deep loops unwind without threading a flag through every return. It never
// crosses a task boundary: the task that started the computation catches it
// and reports "cancelled" in its own terms.
struct Cancelled final : std::exception {
    const char *what() const noexcept override { return "cancelled"; }
};

// Unwinds with Cancelled once a stop was requested on the token.
inline void throwIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw Cancelled{};
}
