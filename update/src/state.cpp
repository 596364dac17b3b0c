/*
 * Turns the shared update state into a status that can be shown or sent as JSON. update_status()
 * builds it inside one Updates::read call, so its fields come from the same moment, and
 * status_of() copies the strings so the result does not depend on the state afterwards.
 */
#include "update/state.hpp"

#include <boost/json.hpp>

namespace tovix::update {

UpdateStatus status_of(const UpdateState& state, std::string_view current, std::string_view build) {
  UpdateStatus s{std::string(current), std::string(build), state.busy, std::nullopt, std::nullopt, false};
  if (state.pending) {
    s.ready = state.pending->release.version;
    s.notes = state.pending->release.notes;
    s.silent = state.pending->silent;
  }
  return s;
}

UpdateStatus update_status(const Updates& updates, std::string_view current, std::string_view build) {
  return updates.read([&](const UpdateState& state) { return status_of(state, current, build); });
}

boost::json::value to_json(const UpdateStatus& status) {
  // A missing text becomes JSON null rather than a left-out key, so readers find the same six keys
  // whether or not a release is pending.
  auto text_or_null = [](const std::optional<std::string>& t) -> boost::json::value {
    return t ? boost::json::value(*t) : boost::json::value(nullptr);
  };
  boost::json::object o;
  o["current"] = status.current;
  o["build"] = status.build;
  o["downloading"] = status.downloading;
  o["ready"] = text_or_null(status.ready);
  o["notes"] = text_or_null(status.notes);
  o["silent"] = status.silent;
  return o;
}

}  // namespace tovix::update
