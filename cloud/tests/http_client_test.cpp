// HttpClient::async_fetch against an engine that answers before its submit
// returns: the caller's coroutine may resume, finish and free its frame on
// another thread while the initiation still runs.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>

#include "cloud/http.hpp"
#include "core/runtime.hpp"

namespace tovix::cloud {
namespace {

using namespace std::chrono_literals;

struct NoTransfer : Transfer {
  void cancel() override {}
};

// Answers every request inside submit(), then holds submit() until the
// caller's coroutine is over (or a bound of five seconds).
class AnswerFirstEngine : public HttpEngine {
 public:
  std::shared_future<void> caller_done;

 protected:
  std::shared_ptr<Transfer> submit(HttpRequest, const HttpClientOptions&, TransferHandlers handlers) override {
    auto done = caller_done;  // the test sets the next one once this answer is in
    handlers.on_head(HttpHead{.status = 200, .headers = {}});
    handlers.on_data("ok");
    handlers.on_done(Status{});
    done.wait_for(5s);
    return std::make_shared<NoTransfer>();
  }
};

TEST(AsyncFetch, ReadsNothingOfTheCallerOnceTheTransferStarted) {
  Runtime rt{2};
  auto engine = std::make_shared<AnswerFirstEngine>();
  HttpClient client(engine, HttpClientOptions{.user_agent = "t"});
  for (int i = 0; i < 20; ++i) {
    std::promise<void> over;
    engine->caller_done = over.get_future().share();
    // A connected cancellation slot, whose state lives in the coroutine's frame.
    asio::cancellation_signal signal;
    auto body = asio::co_spawn(
        rt.executor(),
        [&client]() -> asio::awaitable<std::string> {
          // No temporaries in the expression that holds the co_await: GCC 12 destroys them twice.
          HttpRequest request{.url = "http://127.0.0.1:1/x"};
          auto r = co_await client.async_fetch(std::move(request), FetchOptions{}, asio::use_awaitable);
          co_return r ? r->body : r.error().message;
        },
        asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    ASSERT_EQ(body.wait_for(5s), std::future_status::ready) << i;
    over.set_value();  // the frame is gone; submit() returns into the initiation now
    EXPECT_EQ(body.get(), "ok") << i;
  }
}

}  // namespace
}  // namespace tovix::cloud
