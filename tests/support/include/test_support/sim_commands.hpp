#pragma once
// Command coroutines against the simulated backend: each started command's
// reply lands in a cell of its own, and pump() runs the runtime's and the
// main thread's work in turn until neither has any left, so a test steps a
// window's flow (navigations, closes) between replies.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>

#include "platform/sim.hpp"

namespace tovix::testing {

struct SimCommands {
  platform::sim::SimApp& app;
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);

  explicit SimCommands(platform::sim::SimApp& a) : app(a) {}

  // Starts `command` and pumps; its reply lands in the returned cell.
  template <class T>
  std::shared_ptr<std::optional<T>> start(boost::asio::awaitable<T> command) {
    auto reply = std::make_shared<std::optional<T>>();
    boost::asio::co_spawn(io, std::move(command), [reply](std::exception_ptr e, T r) {
      if (e) std::rethrow_exception(e);
      *reply = std::move(r);
    });
    pump();
    return reply;
  }

  void pump() {
    for (int i = 0; i < 10; ++i) {
      io.restart();
      io.poll();
      app.run_pending();
    }
  }
};

}  // namespace tovix::testing
