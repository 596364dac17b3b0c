#include "link/hand_state.hpp"

namespace tovix::link {

boost::json::object serialize_hand_state(const HandState& s) {
  boost::json::object o;
  o["status"] = s.status;
  o["detail"] = s.detail;
  o["prefix"] = s.prefix;
  o["root"] = s.root;
  o["device"] = s.device;
  o["account"] = s.account;
  o["activity"] = s.activity;
  o["coder"] = s.coder;
  return o;
}

HandStateRecord::HandStateRecord(std::shared_ptr<HandStateSink> sink) : sink_(std::move(sink)) {}

HandState HandStateRecord::snapshot() const {
  std::lock_guard lk(mu_);
  return state_;
}

void HandStateRecord::update(const std::function<void(HandState&)>& change) {
  HandState snap;
  std::uint64_t generation;
  {
    std::lock_guard lk(mu_);
    change(state_);
    snap = state_;
    generation = ++generation_;
  }
  if (!sink_) return;
  std::lock_guard lk(emit_mu_);
  if (generation <= emitted_) return;  // a newer snapshot went out already
  emitted_ = generation;
  sink_->emit_hand_state(snap);
}

}  // namespace tovix::link
