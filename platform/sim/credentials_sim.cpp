// The simulated mail credential store: a map, with switches for a store that
// refuses and for one that never answers.
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/credentials.hpp"
#include "platform/credentials_sim.hpp"

namespace tovix::platform {

namespace {

struct SimCredentials {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::string, std::less<>> items;
  bool available = true;
  bool stalled = false;
};

SimCredentials& sim_store() {
  static SimCredentials s;
  return s;
}

// The store locked, once it answers; nothing when it refuses.
std::unique_lock<std::mutex> answering(bool& refused) {
  auto& s = sim_store();
  std::unique_lock lk(s.mu);
  s.cv.wait(lk, [&] { return !s.stalled; });
  refused = !s.available;
  return lk;
}

std::unexpected<Error> refused_error() { return fail("keyring", "the simulated key store is switched off"); }

}  // namespace

Result<std::optional<std::string>> read_mail_credential(std::string_view target) {
  bool refused = false;
  auto lk = answering(refused);
  if (refused) return refused_error();
  auto& items = sim_store().items;
  if (auto it = items.find(target); it != items.end()) return std::optional<std::string>(it->second);
  return std::optional<std::string>();
}

Status write_mail_credential(std::string_view target, std::string_view secret) {
  bool refused = false;
  auto lk = answering(refused);
  if (refused) return refused_error();
  sim_store().items.insert_or_assign(std::string(target), std::string(secret));
  return {};
}

Status delete_mail_credential(std::string_view target) {
  bool refused = false;
  auto lk = answering(refused);
  if (refused) return refused_error();
  if (auto it = sim_store().items.find(target); it != sim_store().items.end()) sim_store().items.erase(it);
  return {};
}

Status clear_mail_credentials() {
  bool refused = false;
  auto lk = answering(refused);
  if (refused) return refused_error();
  sim_store().items.clear();
  return {};
}

namespace sim {

void set_credentials_available(bool available) {
  std::lock_guard lk(sim_store().mu);
  sim_store().available = available;
}

void set_credentials_stalled(bool stalled) {
  {
    std::lock_guard lk(sim_store().mu);
    sim_store().stalled = stalled;
  }
  sim_store().cv.notify_all();
}

std::map<std::string, std::string> stored_credentials() {
  std::lock_guard lk(sim_store().mu);
  return {sim_store().items.begin(), sim_store().items.end()};
}

void put_credential(const std::string& target, const std::string& secret) {
  std::lock_guard lk(sim_store().mu);
  sim_store().items.insert_or_assign(target, secret);
}

void reset_credentials() {
  {
    std::lock_guard lk(sim_store().mu);
    sim_store().items.clear();
    sim_store().available = true;
    sim_store().stalled = false;
  }
  sim_store().cv.notify_all();
}

}  // namespace sim

}  // namespace tovix::platform
