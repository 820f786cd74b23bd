// A process-wide record behind one lock. It is poisoned when
// a holder fails (an exception leaves the locked section): from then on every
// operation on it answers "unavailable" instead of reading a half-made change.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace lq {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs f with the value under the lock. Answers f's result (or true for a
  // void f); none (or false) when the record is poisoned and f did not run.
  template <class F>
  auto with(F&& f) {
    using R = std::invoke_result_t<F&, T&>;
    std::unique_lock lock(mutex_);
    Poisoner guard{poisoned_, std::uncaught_exceptions()};
    if constexpr (std::is_void_v<R>) {
      if (poisoned_) return false;
      f(value_);
      return true;
    } else {
      if (poisoned_) return std::optional<R>{};
      return std::optional<R>(f(value_));
    }
  }

  bool poisoned() {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  struct Poisoner {
    bool& flag;
    int exceptions;
    ~Poisoner() {
      if (std::uncaught_exceptions() > exceptions) flag = true;
    }
  };

  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace lq
