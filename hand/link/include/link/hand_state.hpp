#pragma once
// The hand state: how this computer's link to the cloud stands and what the
// assistant is doing on it. One record per process, behind one lock; every
// change is handed to a sink (the "hand-state" event to every window) after
// the lock is released.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovix::link {

// How this computer's link to the cloud stands. `none` is a record nothing
// has set yet.
enum class LinkStatus { none, signed_out, connecting, online, offline, refused };

// The status's text in the hand state's JSON: "" (none), "signedOut",
// "connecting", "online", "offline", "refused".
std::string_view to_text(LinkStatus status);
// The status of one of those texts; nothing for any other text.
std::optional<LinkStatus> link_status_from_text(std::string_view text);

// The status and seven texts; the JSON has eight texts, never null, and an
// unset field is the empty text.
struct HandState {
  LinkStatus status = LinkStatus::none;
  std::string detail;    // a sentence that explains the status
  std::string prefix;    // the welcome message's prefix
  std::string root;      // the folder the local tools may work in
  std::string device;    // the id this computer has with the cloud
  std::string account;   // the signed-in account that lends this computer
  std::string activity;  // "在做：…", then "做完了：…" or "没做成：…"
  std::string coder;     // the local coding agent offered for coding jobs

  bool operator==(const HandState&) const = default;
};

// The JSON object with exactly the eight keys, in the order above (the
// status as its text).
boost::json::object serialize_hand_state(const HandState& state);

// Receives the snapshots. Called without the record's lock held; it may read
// the record (snapshot()) but must not change it.
class HandStateSink {
 public:
  virtual ~HandStateSink() = default;
  virtual void emit_hand_state(const HandState& snapshot) = 0;
};

class HandStateRecord {
 public:
  explicit HandStateRecord(std::shared_ptr<HandStateSink> sink = nullptr);

  // A copy taken under the lock.
  HandState snapshot() const;

  // Takes the lock, lets `change` replace fields, takes a snapshot, releases
  // the lock, then emits the snapshot. Snapshots reach the sink in the order
  // the record changed: when two writers race, the older snapshot is dropped
  // rather than delivered after the newer one, so the last event is the
  // current state.
  void update(const std::function<void(HandState&)>& change);

 private:
  std::shared_ptr<HandStateSink> sink_;
  mutable std::mutex mu_;
  HandState state_;
  std::uint64_t generation_ = 0;
  std::mutex emit_mu_;
  std::uint64_t emitted_ = 0;
};

}  // namespace tovix::link
