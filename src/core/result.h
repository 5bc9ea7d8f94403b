#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/problem.h"

namespace morvane {

// Why an expected failure happened: input that breaks a rule, a form the user
// filled in wrongly. The text is what the user or the runner's summary shows;
// a record's problem also keeps its kind and fields, for the editor's words.
struct Failure {
    std::string message;
    std::optional<Problem> problem;
};

inline Failure failure(std::string message) { return {std::move(message), std::nullopt}; }

inline Failure failure(Problem problem) {
    std::string message = problem_text(problem);
    return {std::move(message), std::move(problem)};
}

// A value, or the message of an expected failure; both programs return these
// instead of throwing. Exceptions are left to what the JSON library and the
// task file's reader raise, and are caught where those are called.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    // Empty when there is a value.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message;
    }

    // The record's problem; none when there is a value or the failure is
    // of another sort.
    const std::optional<Problem>& problem() const {
        static const std::optional<Problem> none;
        return ok() ? none : std::get<1>(state_).problem;
    }

    // The failure, to pass on as another result's.
    Failure failed() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// A check that makes no value: passed, or the message.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        static const std::string none;
        return failure_ ? failure_->message : none;
    }
    const std::optional<Problem>& problem() const {
        static const std::optional<Problem> none;
        return failure_ ? failure_->problem : none;
    }
    Failure failed() const { return *failure_; }

  private:
    std::optional<Failure> failure_;
};

}  // namespace morvane
