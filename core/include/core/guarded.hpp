#pragma once
// A value with its own lock: the value is reachable only through a function
// that runs while the lock is held, so no caller can forget to take it.
//
//   Guarded<std::vector<std::string>> hosts;
//   hosts.with_lock([](auto& v) { v.push_back("a"); });
//   std::size_t n = hosts.read([](const auto& v) { return v.size(); });
//
// The function's result is returned by value: a reference into the value
// would outlive the lock.
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tovix {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // fn(T&) under the lock; returns what fn returns.
  template <class Fn>
  std::invoke_result_t<Fn, T&> with_lock(Fn&& fn) {
    static_assert(!std::is_reference_v<std::invoke_result_t<Fn, T&>>, "a reference into the value outlives the lock");
    std::lock_guard lk(mu_);
    return std::invoke(std::forward<Fn>(fn), value_);
  }

  // fn(const T&) under the lock, for reading; returns what fn returns.
  template <class Fn>
  std::invoke_result_t<Fn, const T&> read(Fn&& fn) const {
    static_assert(!std::is_reference_v<std::invoke_result_t<Fn, const T&>>,
                  "a reference into the value outlives the lock");
    std::lock_guard lk(mu_);
    return std::invoke(std::forward<Fn>(fn), value_);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace tovix
