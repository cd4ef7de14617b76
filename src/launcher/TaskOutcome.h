#pragma once

// What a launcher job on the pool hands back to the main thread: its value,
// or the sentence of its failure, or that it was stopped. Exceptions never
// leave the pool task: they are turned into this here.

#include "base/Cancelled.h"
#include "base/ImportError.h"

#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

template <typename Result>
struct TaskOutcome {
    std::optional<Result> value;
    std::optional<QString> failure;
    bool cancelled = false;
};

template <typename Work>
TaskOutcome<std::invoke_result_t<Work>> catchTaskOutcome(Work &&work)
{
    TaskOutcome<std::invoke_result_t<Work>> outcome;
    try {
        outcome.value = work();
    } catch (const Cancelled &) {
        outcome.cancelled = true;
    } catch (const ImportError &error) {
        outcome.failure = error.message;
    } catch (const std::exception &error) {
        outcome.failure = QString::fromLocal8Bit(error.what());
    }
    return outcome;
}
