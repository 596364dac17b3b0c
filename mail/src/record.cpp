#include "mail/record.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "maillib/mail.hpp"

namespace tovix::mail {

namespace asio = boost::asio;

struct MailWake::Waiter {
  explicit Waiter(asio::any_io_executor ex) : wake(std::move(ex), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

void MailWake::notify() {
  ++notifications_;
  std::lock_guard lk(mu_);
  if (waiter_) {
    waiter_->wake.try_send(boost::system::error_code{});
    waiter_.reset();
    return;
  }
  kept_ = true;
}

asio::awaitable<void> MailWake::wait() {
  auto ex = co_await asio::this_coro::executor;
  auto me = std::make_shared<Waiter>(ex);
  {
    std::lock_guard lk(mu_);
    if (kept_) {
      kept_ = false;
      me.reset();
    } else {
      waiter_ = me;
    }
  }
  if (!me) co_return;
  auto [ec] = co_await me->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  (void)ec;  // a cancelled wait ends like a wake-up
}

MailEntry library_entry() {
  return [](std::string_view request) { return maillib::mail_call(request, 0, maillib::never_stop); };
}

PublishedStatus MailRecord::read_status() const {
  return published.read([](const PublishedStatus& p) { return p; });
}

void MailRecord::publish(std::string token, bj::value status) {
  published.with_lock([&](PublishedStatus& p) {
    p.token = std::move(token);
    p.status = std::move(status);
  });
}

}  // namespace tovix::mail
