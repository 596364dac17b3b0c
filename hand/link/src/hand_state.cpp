#include "link/hand_state.hpp"

#include <array>
#include <utility>

namespace tovix::link {

namespace {

constexpr std::array<std::pair<LinkStatus, std::string_view>, 6> kStatusTexts{{
    {LinkStatus::none, ""},
    {LinkStatus::signed_out, "signedOut"},
    {LinkStatus::connecting, "connecting"},
    {LinkStatus::online, "online"},
    {LinkStatus::offline, "offline"},
    {LinkStatus::refused, "refused"},
}};

}  // namespace

std::string_view to_text(LinkStatus status) {
  for (const auto& [s, text] : kStatusTexts)
    if (s == status) return text;
  return "";
}

std::optional<LinkStatus> link_status_from_text(std::string_view text) {
  for (const auto& [s, t] : kStatusTexts)
    if (t == text) return s;
  return std::nullopt;
}

boost::json::object serialize_hand_state(const HandState& s) {
  boost::json::object o;
  o["status"] = to_text(s.status);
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
