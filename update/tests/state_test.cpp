/*
 * Compares the status JSON as exact text, so key order counts as well as values. With nothing
 * pending, `ready` and `notes` are null; `busy` becomes `downloading`, and the pending release
 * supplies the version, notes and silent flag.
 */
#include "update/state.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace tovix::update {
namespace {

TEST(UpdateStatus, TellsThePendingReleaseInItsOrder) {
  Updates updates;
  EXPECT_EQ(json::write(to_json(update_status(updates, "1.0.9", "2026112401"))),
            R"({"current":"1.0.9","build":"2026112401","downloading":false,"ready":null,"notes":null,"silent":false})");

  updates.with_lock([](UpdateState& s) {
    s.busy = true;
    ReleaseManifest m;
    m.version = "1.0.10";
    m.notes = "快了一点";
    s.pending = DownloadedRelease{m, "PK", "2026112402", true};
  });
  EXPECT_EQ(
      json::write(to_json(update_status(updates, "1.0.9", "2026112401"))),
      R"({"current":"1.0.9","build":"2026112401","downloading":true,"ready":"1.0.10","notes":"快了一点","silent":true})");
}

}  // namespace
}  // namespace tovix::update
