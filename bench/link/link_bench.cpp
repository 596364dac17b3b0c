// Device link benchmarks against one devcloud on loopback, in one run:
// - a trivial call through the link: POST /__dev/hands/call on a kept-alive
//   HTTP connection, devcloud sends the call down the link, the link's reader
//   hands it to the tool runner, which answers it on the link's strand (danger
//   rules, activity, the local tools' name table, which does not know the
//   tool), the result goes straight to the writer and devcloud answers the POST;
// - the same HTTP request shape without the link (GET /__dev/hands), to show
//   what the control request alone costs;
// - a raw WebSocket echo (/__dev/echo) of a message of the call's size;
// - the tool runner alone on the same call, for its share.
// Printed at the end: calls per second, round trips, the C++ side of a call
// and the ratios with their goals. Every figure is taken from the run that
// the benchmark library reports, never from its calibration runs.
//
// The C++ side of a call is measured in-process: the link's socket is
// wrapped, and from a read that brought a message to the next write on that
// socket (the bench has one call in flight at a time and sends no pings in
// its runs, so that write is the call's result) two spans are summed: to the
// write's start (parsing, the hand-off to the runner, the runner, the writer,
// the result's JSON text) and to the write's completion. The socket's write
// puts the bytes into the kernel when it starts; its completion is then
// handed to the next idle worker thread, so the second span also holds that
// thread's wake-up, which no longer delays the peer. Devcloud and the
// loopback are left out of both.
//
// Run: bench/link/run (Release build in build-release; TOVIX_JOBS sets the
// build's parallel jobs; arguments go to the benchmark library).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "link/device_link.hpp"
#include "link/hand_tools.hpp"
#include "link/link_cloud.hpp"
#include "link/runner.hpp"
#include "platform/protect.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace bj = boost::json;
namespace tl = tovix::link;
using tcp = asio::ip::tcp;

const std::string kCallBody = R"({"tool":"noop","args":{"path":"a.txt"}})";

// One HTTP/1.1 connection kept alive across requests.
class KeptAliveHttp {
 public:
  explicit KeptAliveHttp(int port) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    sock_.set_option(tcp::no_delay(true));
  }
  std::string request(http::verb verb, const std::string& target, const std::string& body) {
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    http::write(sock_, req);
    http::response<http::string_body> res;
    http::read(sock_, buf_, res);
    return std::move(res.body());
  }

 private:
  asio::io_context io_;
  tcp::socket sock_{io_};
  beast::flat_buffer buf_;
};

using SteadyClock = std::chrono::steady_clock;

// The C++ side of the calls: from a read that brought a message to the start
// and to the end of the next write.
struct CppSide {
  std::atomic<std::int64_t> to_start{0};
  std::atomic<std::int64_t> to_written{0};
  std::atomic<std::int64_t> calls{0};
  void reset() {
    to_start = 0;
    to_written = 0;
    calls = 0;
  }
};

class TimedSocket final : public tl::LinkSocket {
 public:
  TimedSocket(std::shared_ptr<tl::LinkSocket> inner, CppSide& side) : inner_(std::move(inner)), side_(side) {}
  asio::awaitable<tl::OpenOutcome> open(tl::HandshakeRequest request, std::chrono::milliseconds limit,
                                        std::function<void()> on_control) override {
    co_return co_await inner_->open(std::move(request), limit, std::move(on_control));
  }
  asio::awaitable<tl::LinkRead> read() override {
    tl::LinkRead r = co_await inner_->read();
    if (r.kind == tl::LinkRead::Kind::message) read_at_ = SteadyClock::now().time_since_epoch().count();
    co_return r;
  }
  asio::awaitable<tovix::Status> write_text(std::string text) override {
    auto since = read_at_.exchange(0);
    if (since) side_.to_start += SteadyClock::now().time_since_epoch().count() - since;
    tovix::Status st = co_await inner_->write_text(std::move(text));
    if (since) {
      side_.to_written += SteadyClock::now().time_since_epoch().count() - since;
      ++side_.calls;
    }
    co_return st;
  }
  void abort() override { inner_->abort(); }
  asio::awaitable<void> close_with(std::uint16_t code) override { co_await inner_->close_with(code); }

 private:
  std::shared_ptr<tl::LinkSocket> inner_;
  CppSide& side_;
  std::atomic<SteadyClock::rep> read_at_{0};
};

class TimedConnector final : public tl::LinkConnector {
 public:
  explicit TimedConnector(CppSide& side) : side_(side) {}
  std::shared_ptr<tl::LinkSocket> create(asio::any_io_executor ex) override {
    return std::make_shared<TimedSocket>(inner_->create(std::move(ex)), side_);
  }

 private:
  std::shared_ptr<tl::LinkConnector> inner_ = tl::beast_connector();
  CppSide& side_;
};

// One benchmark's figure from its last run, the one the library reports.
struct Figure {
  double seconds = 0;
  std::int64_t count = 0;
  double micros() const { return seconds / double(count) * 1e6; }
  template <class Fn>
  void measure(benchmark::State& state, Fn&& each) {
    auto t0 = SteadyClock::now();
    for (auto _ : state) {
      if (!each()) return;
    }
    seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    count = state.iterations();
  }
};

struct World {
  std::unique_ptr<tovix::testing::DevcloudPeer> devcloud;
  std::unique_ptr<tovix::testing::TempDir> dir;
  std::shared_ptr<tovix::cloud::ApiSession> session;
  std::unique_ptr<tovix::Runtime> runtime;
  std::shared_ptr<tl::HandRecord> record;
  std::shared_ptr<tl::ToolRunner> runner;
  Figure link_call, control, echo, runner_alone;
  CppSide cpp_side;
  double cpp_to_start_us = 0, cpp_to_written_us = 0;
};
World world;

void BM_CallThroughTheLink(benchmark::State& state) {
  KeptAliveHttp client(world.devcloud->port());
  world.cpp_side.reset();
  world.link_call.measure(state, [&] {
    auto answer = client.request(http::verb::post, "/__dev/hands/call", kCallBody);
    if (answer.find("\"type\":\"result\"") != std::string::npos) return true;
    state.SkipWithError(("no result: " + answer).c_str());
    return false;
  });
  if (auto calls = double(world.cpp_side.calls.load())) {
    world.cpp_to_start_us = double(world.cpp_side.to_start.load()) / calls / 1e3;
    world.cpp_to_written_us = double(world.cpp_side.to_written.load()) / calls / 1e3;
  }
}

void BM_ControlRequestAlone(benchmark::State& state) {
  KeptAliveHttp client(world.devcloud->port());
  world.control.measure(state, [&] {
    benchmark::DoNotOptimize(client.request(http::verb::get, "/__dev/hands", ""));
    return true;
  });
}

void BM_RawWebSocketEcho(benchmark::State& state) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(world.devcloud->port())});
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/__dev/echo");
  ws.text(true);
  // The size of a call as devcloud sends it.
  const std::string message = R"({"type":"call","id":"call-1","tool":"noop","args":{"path":"a.txt"}})";
  beast::flat_buffer buf;
  world.echo.measure(state, [&] {
    ws.write(asio::buffer(message));
    ws.read(buf);
    buf.consume(buf.size());
    return true;
  });
  ws.close(websocket::close_code::normal);
}

// The same call through the tool runner alone, on this thread: its share of a call.
void BM_RunnerAlone(benchmark::State& state) {
  const bj::value call = *tovix::json::parse(R"({"type":"call","id":"call-1","tool":"noop","args":{"path":"a.txt"}})");
  world.runner_alone.measure(state, [&] {
    benchmark::DoNotOptimize(world.runner->run_tool_call(call));
    return true;
  });
}

BENCHMARK(BM_CallThroughTheLink)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ControlRequestAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawWebSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RunnerAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

bool start_link() {
  world.dir = std::make_unique<tovix::testing::TempDir>();
  tovix::cloud::SettingsAccess settings{
      .data_dir = world.dir->path,
      .server = [] { return world.devcloud->url(); },
      .set_server = [](const std::string&) {},
  };
  auto session = tovix::cloud::load_session(std::move(settings), tovix::platform::data_protection());
  if (!session) return false;
  world.session = *session;
  auto me = tovix::block_on(tovix::cloud::api_post_json(
      world.session, "/auth/login", bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}}));
  if (!me) {
    std::fprintf(stderr, "sign-in failed: %s\n", me.error().message.c_str());
    return false;
  }
  world.runtime = std::make_unique<tovix::Runtime>(2);
  world.record = std::make_shared<tl::HandRecord>(std::make_shared<tl::HandStateRecord>());
  auto cfg = std::make_shared<tl::DeviceLinkConfig>();
  cfg->record = world.record;
  cfg->session = tl::cloud_link_session(world.session);
  cfg->settings.snapshot = [] {
    tl::LinkSettings s;
    s.server = world.devcloud->url();
    s.device = "lnx-0000000000000bec";
    s.hand_root = world.dir->path.string();
    s.lend_coder = false;
    return s;
  };
  cfg->connector = std::make_shared<TimedConnector>(world.cpp_side);
  // The tool runner on the blocking pool, routing to the local tools of the
  // link's Hand; "noop" is no tool there, so the answer is a quick refusal.
  world.runner = tl::ToolRunner::create(
      world.record->state,
      tl::RunnerServices{.local = tl::hand_local_tools([r = world.record] { return r->current_hand(); })});
  cfg->calls = tl::runner_call_entry(world.runner, world.runtime->blocking());
  world.runtime->spawn(tl::hand_link_loop(cfg), "hand_link_loop");
  for (int i = 0; i < 200; ++i) {
    if (world.record->state->snapshot().status == tl::LinkStatus::online) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto s = world.record->state->snapshot();
  std::fprintf(stderr, "the link did not come online: %s %s\n", std::string(tl::to_text(s.status)).c_str(),
               s.detail.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  world.devcloud = tovix::testing::DevcloudPeer::start();
  if (!world.devcloud || !start_link()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (world.link_call.count && world.echo.count && world.control.count && world.runner_alone.count) {
    const double link_us = world.link_call.micros(), control_us = world.control.micros();
    const double echo_us = world.echo.micros(), runner_us = world.runner_alone.micros();
    std::printf("trivial call through the link: %.0f calls/s, round trip %.1f us\n", 1e6 / link_us, link_us);
    std::printf("control request alone:         %.0f requests/s, round trip %.1f us\n", 1e6 / control_us, control_us);
    std::printf("raw WebSocket echo:            %.0f messages/s, round trip %.1f us\n", 1e6 / echo_us, echo_us);
    std::printf("tool runner alone:             %.1f us a call\n", runner_us);
    std::printf("C++ side of a call: read to write started %.1f us, read to written %.1f us (goal <= 50)\n",
                world.cpp_to_start_us, world.cpp_to_written_us);
    std::printf("ratio link call / raw echo: %.2f; (link call - control request) / raw echo: %.2f (goal <= 1.5)\n",
                link_us / echo_us, (link_us - control_us) / echo_us);
  }
  world.runtime->shutdown();
  return 0;
}
