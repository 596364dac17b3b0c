// The device link under faults: the link loop with the real tool runner and
// local tools, over the Beast WebSocket, against devcloud on a loopback port.
// Worker threads send cheap tool calls through devcloud's /__dev/hands/call
// while a fault thread drops the connection, silences the pongs past the
// watchdog, closes with each code of the close-code table and kills devcloud
// and starts it again on the same port, each while calls are in flight. At
// the end every call is accounted for, and devcloud's record of ids sent and
// results received (a file every devcloud appends to) is held against the
// link's own log of calls taken and answers handed over.
//
//   link_soak [--calls N] [--workers W] [--every K]
//
// Exits 1 when an answer came twice, a call the link took was never
// answered, an answer came after its connection was gone, or the two records
// disagree; 2 for a bad argument or a peer that does not come up.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "link/device_link.hpp"
#include "link/hand_tools.hpp"
#include "link/link_cloud.hpp"
#include "link/runner.hpp"
#include "link_peer_support.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::link {
namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;
using tovix::testing::DevcloudPeer;

struct Options {
  int calls = 100;
  int workers = 4;
  int every = 8;  // calls between two faults
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int* target = a == "--calls" ? &o.calls : a == "--workers" ? &o.workers : a == "--every" ? &o.every : nullptr;
    if (!target || i + 1 >= argc) return std::nullopt;
    try {
      *target = std::stoi(argv[++i]);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (*target < 1) return std::nullopt;
  }
  return o;
}

struct Http {
  long status = 0;  // 0: no answer at all
  std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A control call of its own (DevcloudPeer's asserts on the status; here the
// status is what is counted).
Http http(const std::string& method, const std::string& address, const std::string& body = "") {
  CURL* e = curl_easy_init();
  Http out;
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 45'000L);  // longer than devcloud's wait for a result
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &out.body);
  if (!body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  }
  if (curl_easy_perform(e) == CURLE_OK) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(e);
  return out;
}

// What the link did with each call, by id: how often it took it and how
// often the runner's answer was handed to it (accepted: queued on the call's
// connection; refused: that connection was gone).
class LinkLog {
 public:
  struct Entry {
    int taken = 0, accepted = 0, refused = 0;
  };
  void taken(const std::string& id) {
    std::lock_guard lk(mu_);
    entries_[id].taken++;
  }
  void answered(const std::string& id, bool accepted) {
    std::lock_guard lk(mu_);
    (accepted ? entries_[id].accepted : entries_[id].refused)++;
  }
  std::map<std::string, Entry> entries() const {
    std::lock_guard lk(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

std::string id_text(const bj::value& v) { return v.is_string() ? std::string(v.get_string()) : json::write(v); }

CallEntry logged(CallEntry inner, std::shared_ptr<LinkLog> log) {
  return
      [inner = std::move(inner), log](std::shared_ptr<handlib::Hand> hand, bj::value call, handlib::LinkSender reply) {
        const bj::value* id = call.is_object() ? call.get_object().if_contains("id") : nullptr;
        std::string key = id ? id_text(*id) : "null";
        log->taken(key);
        inner(std::move(hand), std::move(call), [reply = std::move(reply), log, key](bj::value message) {
          bool sent = reply(std::move(message));
          log->answered(key, sent);
          return sent;
        });
      };
}

// A fault: a devcloud control call, a silence past the watchdog, or devcloud
// killed and started again.
struct Drop {};
struct Silence {};
struct Close {
  std::optional<std::uint16_t> code;
};
struct Kill {};
using Fault = std::variant<Drop, Silence, Close, Kill>;

std::string fault_name(const Fault& f) {
  struct {
    std::string operator()(Drop) const { return "drop"; }
    std::string operator()(Silence) const { return "silence"; }
    std::string operator()(const Close& c) const { return c.code ? "close " + std::to_string(*c.code) : "close none"; }
    std::string operator()(Kill) const { return "kill and restart"; }
  } v;
  return std::visit(v, f);
}

// The close codes with a rule of their own, those that fall to the default
// one, and a close frame without a code.
const std::vector<Fault> kSchedule{Drop{},      Silence{},   Close{4400}, Close{4401},         Close{4404}, Close{4409},
                                   Close{4403}, Close{4000}, Close{1000}, Close{std::nullopt}, Kill{}};

enum class Outcome { unsent, answered, refused_offline, cut, cloud_gone, timed_out, other };

class Soak {
 public:
  explicit Soak(Options o) : opt_(o), gate_(o.every), outcomes_(std::size_t(o.calls), Outcome::unsent) {}

  int run() {
    dir_.write("small.txt", "a small file for the soak\n");
    peer_ = DevcloudPeer::start({"--signed-in"});
    if (!peer_) return 2;
    url_ = peer_->url();
    port_ = peer_->port();
    session_ = testing::load_test_session(dir_.path, url_);
    if (!session_) return 2;
    auto me = block_on(cloud::api_post_json(session_, "/auth/login",
                                            bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}}));
    if (!me) {
      std::fprintf(stderr, "cannot sign in: %s\n", me.error().message.c_str());
      return 2;
    }
    if (!keep_cloud_record()) {
      std::fprintf(stderr, "devcloud does not keep a call record\n");
      return 2;
    }
    start_link();
    if (!wait_online(20s)) {
      std::fprintf(stderr, "the link never came online\n");
      return 2;
    }

    std::vector<std::thread> workers;
    for (int w = 0; w < opt_.workers; ++w) workers.emplace_back([this] { work(); });
    bool faults_ok = inject_faults();
    for (auto& t : workers) t.join();
    wait_link_settled(5s);
    read_cloud_record();
    runtime_.shutdown();
    return report(faults_ok);
  }

 private:
  void start_link() {
    auto runner = ToolRunner::create(
        record_->state, RunnerServices{.local = hand_local_tools([r = record_] { return r->current_hand(); })});
    auto cfg = std::make_shared<DeviceLinkConfig>();
    cfg->record = record_;
    cfg->session = cloud_link_session(session_);
    cfg->settings.snapshot = [root = dir_.path.string(), server = url_] {
      LinkSettings s;
      s.server = server;
      s.device = "lnx-00000000000050a4";
      s.hand_root = root;
      s.lend_coder = false;
      return s;
    };
    cfg->connector = beast_connector();
    cfg->calls = logged(runner_call_entry(runner, runtime_.blocking()), log_);
    cfg->timings = timings_;
    runtime_.spawn(hand_link_loop(cfg), "hand_link_loop");
  }

  // Devcloud has the link and its hello (it refuses calls otherwise).
  bool cloud_connected() const {
    return http("GET", url_ + "/__dev/hands").body.find("\"connected\":true") != std::string::npos;
  }

  bool wait_online(std::chrono::milliseconds limit) {
    return bool(sink_->wait_for([&](const HandState& s) { return s.status == LinkStatus::online && cloud_connected(); },
                                limit));
  }

  // Until the runner has answered every call the link took (a call cut by a
  // fault may still be running when its HTTP answer comes).
  void wait_link_settled(std::chrono::milliseconds limit) {
    auto settled = [&] {
      for (const auto& [id, e] : log_->entries())
        if (e.taken > e.accepted + e.refused) return false;
      return true;
    };
    for (auto deadline = std::chrono::steady_clock::now() + limit;
         !settled() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
  }

  void work() {
    for (;;) {
      int n = 0;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return next_ >= opt_.calls || (!hold_ && next_ < gate_); });
        if (next_ >= opt_.calls) return;
        n = next_++;
        ++in_flight_;
      }
      bj::object call = n % 2 == 0 ? bj::object{{"tool", "read_file"}, {"args", {{"path", "small.txt"}}}}
                                   : bj::object{{"tool", "list_dir"}, {"args", {{"path", "."}}}};
      std::string id = "soak-" + std::to_string(n);
      call["id"] = id;
      Http r = http("POST", url_ + "/__dev/hands/call", json::write(call));
      Outcome o = classify(r, id);
      {
        std::lock_guard lk(mu_);
        outcomes_[std::size_t(n)] = o;
        --in_flight_;
      }
      cv_.notify_all();
      if (o == Outcome::refused_offline) {
        // Wait for the link to come back rather than spend the calls while it is away.
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             !cloud_connected() && std::chrono::steady_clock::now() < deadline;)
          std::this_thread::sleep_for(10ms);
      }
    }
  }

  static Outcome classify(const Http& r, const std::string& id) {
    switch (r.status) {
      case 200: {
        auto v = json::parse(r.body);
        const bj::object* o = v ? v->if_object() : nullptr;
        const bj::value* type = o ? o->if_contains("type") : nullptr;
        const bj::value* got = o ? o->if_contains("id") : nullptr;
        return type && *type == "result" && got && id_text(*got) == id ? Outcome::answered : Outcome::other;
      }
      case 409: return Outcome::refused_offline;
      case 0: return Outcome::cloud_gone;  // killed before it answered (the result may have reached it)
      case 502: return Outcome::cut;
      case 504: return Outcome::timed_out;
      default: return Outcome::other;
    }
  }

  // Fault k comes in the middle of the k-th stretch of calls, while calls are
  // in flight; the workers go on to the end of the next stretch meanwhile.
  bool inject_faults() {
    for (int k = 0;; ++k) {
      if (!wait_online(20s)) {
        std::fprintf(stderr, "the link did not come back online before fault %d\n", k + 1);
        release_workers_for_good();
        return false;
      }
      while (next_ < opt_.calls && next_ < k * opt_.every + (opt_.every + 1) / 2) std::this_thread::sleep_for(1ms);
      if (next_ >= opt_.calls) return true;
      const Fault& f = kSchedule[std::size_t(k) % kSchedule.size()];
      std::fprintf(stderr, "fault %d at call %d: %s\n", k + 1, next_.load(), fault_name(f).c_str());
      faults_[fault_name(f)]++;
      if (!inject(f)) {
        release_workers_for_good();
        return false;
      }
      {
        std::lock_guard lk(mu_);
        gate_ = (k + 2) * opt_.every;
      }
      cv_.notify_all();
    }
  }

  // After a fault that did not recover: the remaining calls are not sent.
  void release_workers_for_good() {
    std::lock_guard lk(mu_);
    next_ = opt_.calls;
    hold_ = false;
    cv_.notify_all();
  }

  bool inject(const Fault& f) {
    if (std::holds_alternative<Drop>(f)) {
      http("POST", url_ + "/__dev/hands/drop", "{}");
    } else if (std::holds_alternative<Silence>(f)) {
      http("POST", url_ + "/__dev/hands/silence", R"({"on":true})");
      bool noticed = bool(sink_->wait_for([](const HandState& s) { return s.detail.starts_with("心跳断了，"); }, 5s));
      http("POST", url_ + "/__dev/hands/silence", R"({"on":false})");
      if (!noticed) {
        std::fprintf(stderr, "the watchdog did not notice the silence\n");
        return false;
      }
    } else if (const auto* c = std::get_if<Close>(&f)) {
      bj::object body{{"code", c->code ? bj::value(*c->code) : bj::value(nullptr)}};
      http("POST", url_ + "/__dev/hands/close", json::write(body));
      CloseRule rule = hand_link_close_codes(c->code);
      if (!rule.retry) {
        // Parked until the program starts the link over (a new sign-in, a changed setting).
        if (!sink_->wait_for([&](const HandState& s) { return s.status == rule.status && s.detail == rule.text; },
                             5s)) {
          std::fprintf(stderr, "the link did not park after %s\n", fault_name(f).c_str());
          return false;
        }
        std::this_thread::sleep_for(50ms);
        record_->restart.raise();
      }
    } else {
      return restart_cloud();
    }
    return true;
  }

  // Kills devcloud with calls in flight and starts a new one on the same
  // port; the workers wait until it keeps its record in the same file.
  bool restart_cloud() {
    {
      std::lock_guard lk(mu_);
      hold_ = true;
    }
    peer_.reset();
    bool gone = bool(sink_->wait_for([](const HandState& s) { return s.status == LinkStatus::offline; }, 5s));
    std::this_thread::sleep_for(100ms);
    peer_ = DevcloudPeer::start({"--port", std::to_string(port_), "--signed-in"});
    bool kept = peer_ && keep_cloud_record();
    {
      std::lock_guard lk(mu_);
      hold_ = false;
    }
    cv_.notify_all();
    if (!gone || !kept) {
      std::fprintf(stderr, "%s\n", !gone ? "the link did not notice the cloud was gone" : "devcloud did not restart");
      return false;
    }
    return true;
  }

  // Devcloud appends its record of ids sent and results received to one file
  // that outlives each devcloud.
  bool keep_cloud_record() {
    bj::object body{{"file", (work_.path / "cloud-calls.jsonl").string()}};
    return http("POST", url_ + "/__dev/hands/calls", json::write(body)).status == 200;
  }

  void read_cloud_record() {
    std::ifstream in(work_.path / "cloud-calls.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      if (!v || !v->is_object()) {
        std::fprintf(stderr, "a bad line in devcloud's call record: %s\n", line.c_str());
        record_missing_ = true;
        continue;
      }
      auto& entry = cloud_[id_text(v->at("id"))];
      entry.sent += int(v->at("sent").to_number<double>());
      entry.results += int(v->at("results").to_number<double>());
    }
  }

  int report(bool faults_ok) {
    struct Counts {
      int sent = 0, once = 0, twice = 0, lost = 0, offline = 0, cut = 0, other = 0, late = 0;
    } c;
    std::vector<std::string> disagree;
    auto links = log_->entries();
    for (int n = 0; n < opt_.calls; ++n) {
      Outcome o = outcomes_[std::size_t(n)];
      if (o == Outcome::unsent) continue;
      c.sent++;
      std::string id = "soak-" + std::to_string(n);
      auto cloud = cloud_.count(id) ? cloud_.at(id) : CloudEntry{};
      auto link = links.count(id) ? links.at(id) : LinkLog::Entry{};
      if (cloud.results > 1 || link.accepted + link.refused > 1) c.twice++;
      switch (o) {
        case Outcome::answered:
          if (cloud.results == 1) c.once++;
          if (cloud.results == 0 || link.accepted == 0) disagree.push_back(id + ": answered, but not in both records");
          break;
        case Outcome::refused_offline:
          c.offline++;
          if (cloud.sent != 0 || link.taken != 0) disagree.push_back(id + ": refused as offline, but it was sent");
          break;
        case Outcome::cut:
          c.cut++;
          if (cloud.results != 0) c.late++;
          break;
        case Outcome::cloud_gone: c.cut++; break;
        case Outcome::timed_out: c.lost++; break;
        default: c.other++; break;
      }
      // A call the link took must have had its answer handed over, once.
      if (link.taken > 0 && link.accepted + link.refused == 0 && o != Outcome::timed_out) c.lost++;
      if (link.taken > 1) disagree.push_back(id + ": taken by the link " + std::to_string(link.taken) + " times");
      if (cloud.results > link.accepted) disagree.push_back(id + ": devcloud has more results than the link sent");
      if (link.taken > cloud.sent) disagree.push_back(id + ": the link took a call devcloud did not send");
    }
    int cloud_sent = 0, cloud_results = 0, link_taken = 0, link_accepted = 0, link_refused = 0;
    for (const auto& [id, e] : cloud_) {
      cloud_sent += e.sent;
      cloud_results += e.results;
      if (!id.starts_with("soak-")) disagree.push_back(id + ": a result for an id no one sent");
    }
    for (const auto& [id, e] : links) {
      link_taken += e.taken;
      link_accepted += e.accepted;
      link_refused += e.refused;
    }

    std::printf("calls sent:                            %d\n", c.sent);
    std::printf("answered once:                         %d\n", c.once);
    std::printf("answered twice:                        %d\n", c.twice);
    std::printf("accepted by the link, never answered:  %d\n", c.lost);
    std::printf("refused as offline:                    %d\n", c.offline);
    std::printf("cut by a fault before the answer:      %d\n", c.cut);
    std::printf("answered after its connection closed:  %d\n", c.late);
    std::printf("other answers:                         %d\n", c.other);
    std::printf("faults:");
    for (const auto& [name, n] : faults_) std::printf(" %s x%d;", name.c_str(), n);
    std::printf(
        "\ndevcloud's record: %d sent, %d results; the link's log: %d taken, %d answers sent, %d dropped "
        "with their connection\n",
        cloud_sent, cloud_results, link_taken, link_accepted, link_refused);
    std::printf("records agree: %s\n", disagree.empty() && !record_missing_ ? "yes" : "no");
    for (std::size_t i = 0; i < disagree.size() && i < 20; ++i) std::printf("  %s\n", disagree[i].c_str());

    bool ok = faults_ok && c.twice == 0 && c.lost == 0 && c.late == 0 && c.other == 0 && disagree.empty() &&
              !record_missing_ && c.sent == opt_.calls;
    return ok ? 0 : 1;
  }

  struct CloudEntry {
    int sent = 0, results = 0;
  };

  Options opt_;
  LinkTimings timings_ = testing::fast_peer_timings();
  tovix::testing::TempDir dir_;   // the hand's allowed folder
  tovix::testing::TempDir work_;  // devcloud's call record
  std::unique_ptr<DevcloudPeer> peer_;
  std::string url_;
  int port_ = 0;
  std::shared_ptr<cloud::ApiSession> session_;
  std::shared_ptr<testing::WaitingSink> sink_ = std::make_shared<testing::WaitingSink>();
  std::shared_ptr<HandRecord> record_ = std::make_shared<HandRecord>(std::make_shared<HandStateRecord>(sink_));
  std::shared_ptr<LinkLog> log_ = std::make_shared<LinkLog>();

  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  int gate_ = 0;  // calls below this number may be sent
  int in_flight_ = 0;
  std::atomic<int> next_{0};
  std::vector<Outcome> outcomes_;
  std::map<std::string, int> faults_;
  std::map<std::string, CloudEntry> cloud_;
  bool record_missing_ = false;

  Runtime runtime_{2};
};

}  // namespace
}  // namespace tovix::link

int main(int argc, char** argv) {
  auto options = tovix::link::parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: link_soak [--calls N] [--workers W] [--every K]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int rc = tovix::link::Soak(*options).run();
  curl_global_cleanup();
  return rc;
}
