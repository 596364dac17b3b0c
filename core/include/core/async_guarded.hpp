#pragma once
// A value with its own coroutine lock (an AsyncMutex): the value is reachable
// only through a Locked handle, which holds the lock for as long as it lives,
// across every co_await in between. For state that coroutines keep locked
// while they wait; Guarded (core/guarded.hpp) is for brief critical sections.
//
//   AsyncGuarded<State> state;
//   auto s = co_await state.lock();
//   s->token = "t";
//   co_await save(*s);  // still held
//
// Functions that run under the caller's lock take the value (`State&`) from
// the handle, so none can reach it without one.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <utility>

#include "core/async_mutex.hpp"

namespace tovix {

template <class T>
class AsyncGuarded {
 public:
  // The value with the lock held; the lock goes with the handle.
  class Locked {
   public:
    Locked(Locked&&) noexcept = default;
    Locked& operator=(Locked&&) noexcept = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class AsyncGuarded;
    Locked(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    AsyncMutex::Guard guard_;
    T* value_;
  };

  AsyncGuarded() = default;
  explicit AsyncGuarded(T value) : value_(std::move(value)) {}
  AsyncGuarded(const AsyncGuarded&) = delete;
  AsyncGuarded& operator=(const AsyncGuarded&) = delete;

  // Waits for the lock, in the order asked (see AsyncMutex::lock).
  boost::asio::awaitable<Locked> lock() {
    auto guard = co_await mu_.lock();
    co_return Locked(std::move(guard), &value_);
  }

  // The lock now, or nothing when it is held or others wait for it.
  std::optional<Locked> try_lock() {
    auto guard = mu_.try_lock();
    if (!guard) return std::nullopt;
    return Locked(std::move(*guard), &value_);
  }

  bool locked() const { return mu_.locked(); }
  std::size_t waiting() const { return mu_.waiting(); }

 private:
  AsyncMutex mu_;
  T value_{};
};

}  // namespace tovix
