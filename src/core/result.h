#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvane {

// Why an expected failure happened: input that breaks a rule, a form the user
// filled in wrongly. The text is what the user or the runner's summary shows.
struct Failure {
    std::string message;
};

inline Failure failure(std::string message) { return {std::move(message)}; }

// A value, or the message of an expected failure; both programs return these
// instead of throwing. Exceptions are left to what the JSON library and the
// task file's reader raise, and are caught where those are called.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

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
        return ok() ? none : std::get<1>(state_);
    }

  private:
    std::variant<T, std::string> state_;
};

// A check that makes no value: passed, or the message.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.message)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace morvane
