/*
 * Keeps the user's settings in memory and in settings.json. load_settings reads the file once,
 * falling back to salvaged fields or defaults, and wraps the record in a SettingsStore. From then
 * on the store is the source of truth: readers take copies, and writers change the record under
 * mu_. A change is either saved at once with change, or made with change_later and written by a
 * following schedule_save, whose debounced writer joins bursts into fewer writes.
 */
#include "app/state/settings.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <atomic>
#include <limits>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/version.hpp"

namespace tovix::app {

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

// A settings.json larger than this is not read (it cannot be ours); it is
// kept aside as settings.json.bad like any other damaged file.
constexpr std::uint64_t kMaxSettingsBytes = 4 * 1024 * 1024;

// Together with the process id this gives every save its own temporary name, such as
// settings.json.4211-0.tmp and then settings.json.4211-1.tmp for process 4211.
std::atomic<std::uint32_t> save_counter{0};

// Names the key and the expected form but not the value found, so the user's data stays out of the
// message.
std::unexpected<Error> bad_value(std::string_view key, std::string_view want) {
  return fail("settings", fmt::format("key `{}`: expected {}", key, want));
}

Result<std::string> read_text(const bj::value& v, std::string_view key) {
  if (!v.is_string()) return bad_value(key, "a string");
  return std::string(v.get_string());
}

Result<bool> read_bool(const bj::value& v, std::string_view key) {
  if (!v.is_bool()) return bad_value(key, "true or false");
  return v.get_bool();
}

// Null is a valid value and means no anchor. [120, 40] is accepted; [120, 3000000000] is refused,
// as the second number exceeds 2147483647, and so is a list of three.
Result<std::optional<std::pair<std::int32_t, std::int32_t>>> read_anchor(const bj::value& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array() || v.get_array().size() != 2) return bad_value("petAnchor", "null or [x, y]");
  std::int32_t xy[2];
  for (int i = 0; i < 2; ++i) {
    auto n = json::as_int64(v.get_array()[std::size_t(i)]);
    // The range is checked before the narrowing below, which would otherwise change a large value
    // silently.
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
      return bad_value("petAnchor", "two 32-bit integers");
    xy[i] = std::int32_t(*n);
  }
  return std::pair{xy[0], xy[1]};
}

// Null means that no update was tried. Otherwise the pair is a version text and a count of seconds
// that must fit an unsigned 64-bit integer.
Result<std::optional<std::pair<std::string, std::uint64_t>>> read_tried(const bj::value& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array() || v.get_array().size() != 2 || !v.get_array()[0].is_string())
    return bad_value("updateTried", "null or [version, seconds]");
  auto secs = json::as_uint64(v.get_array()[1]);
  if (!secs) return bad_value("updateTried", "null or [version, seconds]");
  return std::pair{std::string(v.get_array()[0].get_string()), *secs};
}

// Applies one member to the record; unknown keys are ignored.
Status apply_member(Settings& s, std::string_view key, const bj::value& v) {
  // The key names must match those in settings_to_json, or a saved value would be ignored at the
  // next start. A new setting needs a line in both.
  if (key == "server")
    s.server = TOVIX_TRY(read_text(v, key));
  else if (key == "device")
    s.device = TOVIX_TRY(read_text(v, key));
  else if (key == "handRoot")
    s.hand_root = TOVIX_TRY(read_text(v, key));
  else if (key == "skillsDir")
    s.skills_dir = TOVIX_TRY(read_text(v, key));
  else if (key == "lendCoder")
    s.lend_coder = TOVIX_TRY(read_bool(v, key));
  else if (key == "pet")
    s.pet = TOVIX_TRY(read_bool(v, key));
  else if (key == "petAnchor")
    s.pet_anchor = TOVIX_TRY(read_anchor(v));
  else if (key == "petTop")
    s.pet_top = TOVIX_TRY(read_bool(v, key));
  else if (key == "petSize") {
    // Any number passes here; setup_app normalizes the size before using it.
    auto d = json::as_number(v);
    if (!d) return bad_value(key, "a number");
    s.pet_size = *d;
  } else if (key == "petPaused")
    s.pet_paused = TOVIX_TRY(read_bool(v, key));
  else if (key == "updateTried")
    s.update_tried = TOVIX_TRY(read_tried(v));
  else if (key == "relaunchHidden") {
    auto n = json::as_uint64(v);
    if (!n) return bad_value(key, "a whole number of seconds");
    s.relaunch_hidden = *n;
  }
  return {};
}

// Keeps each readable member of a damaged file. With {"server": 5, "petTop": true}, the server
// keeps its default because 5 is not a string, while petTop is taken over. Text that is no JSON
// object even for the lenient parse gives plain defaults.
Settings salvage(std::string_view text) {
  auto generic = json::parse(text);
  if (!generic || !generic->is_object()) return default_settings();
  bj::object merged = settings_to_json(default_settings());
  // The lenient parse keeps the last of a repeated key, which is the value judged here.
  for (const auto& kv : generic->get_object()) {
    // Each member is tried on a copy, so a refused value cannot spoil those already accepted.
    bj::object copy = merged;
    copy[kv.key()] = kv.value();
    if (settings_from_json(copy)) merged = std::move(copy);
  }
  auto record = settings_from_json(merged);
  return record ? *record : default_settings();
}

// The damaged file is copied, not moved: settings.json stays until the next save, and an earlier
// .bad copy is replaced.
void keep_bad_copy(const fs::path& dir) {
  auto copied = copy_file_replace(dir / "settings.json", dir / "settings.json.bad");
  if (!copied) spdlog::warn("settings: could not keep the damaged file: {}", copied.error().message);
}

}  // namespace

Settings default_settings() {
  Settings s;
  s.server = kDefaultServer;
  return s;
}

Settings clone_settings(const Settings& s) { return s; }

// Every setting is written, with null for an empty optional, so the file shows all keys and reads
// back to the same record.
bj::object settings_to_json(const Settings& s) {
  bj::object o;
  o["server"] = s.server;
  o["device"] = s.device;
  o["handRoot"] = s.hand_root;
  o["skillsDir"] = s.skills_dir;
  o["lendCoder"] = s.lend_coder;
  o["pet"] = s.pet;
  if (s.pet_anchor)
    o["petAnchor"] = bj::array{s.pet_anchor->first, s.pet_anchor->second};
  else
    o["petAnchor"] = nullptr;
  o["petTop"] = s.pet_top;
  o["petSize"] = s.pet_size;
  o["petPaused"] = s.pet_paused;
  if (s.update_tried)
    o["updateTried"] = bj::array{bj::string(s.update_tried->first), s.update_tried->second};
  else
    o["updateTried"] = nullptr;
  o["relaunchHidden"] = s.relaunch_hidden;
  return o;
}

// Starting from the defaults lets an older or shorter file leave keys out. One bad value fails the
// whole object; read_settings_file then turns to salvage.
Result<Settings> settings_from_json(const bj::object& o) {
  Settings s = default_settings();
  for (const auto& kv : o) TOVIX_TRY(apply_member(s, kv.key(), kv.value()));
  return s;
}

std::string serialize_settings(const Settings& s) { return json::write_pretty(settings_to_json(s), 2); }

// Gives a usable record in every case. A missing file is normal at a first start and is not
// logged; a file that cannot be read is logged, and one that is too large or damaged is also
// copied aside.
Settings read_settings_file(const fs::path& dir) {
  std::error_code ec;
  // A failure here is passed over; the read below then reports what it finds.
  fs::create_directories(dir, ec);
  auto path = dir / "settings.json";
  auto text = read_file(path, kMaxSettingsBytes);
  if (!text) {
    if (text.error().code == "too_large") {
      spdlog::warn("settings: {}; using the defaults, the file is kept as settings.json.bad", text.error().message);
      keep_bad_copy(dir);
    } else if (text.error().code != "missing") {
      spdlog::warn("settings: cannot read: {}; using the defaults", text.error().message);
    }
    return default_settings();
  }
  // The strict parse decides whether the file is sound; the lenient one is used only for salvage.
  auto strict = json::parse_strict(*text);
  if (strict && strict->is_object()) {
    if (auto record = settings_from_json(strict->get_object())) return *record;
  }
  spdlog::warn("settings: settings.json is damaged; kept as settings.json.bad, readable fields salvaged");
  keep_bad_copy(dir);
  return salvage(*text);
}

// The temporary file lies in the same folder as its target, so the replacement stays within one
// file system. The error is logged here, which lets callers drop the result.
Status save_settings(const fs::path& dir, const Settings& s) {
  auto target = dir / "settings.json";
  auto tmp = dir / fmt::format("settings.json.{}-{}.tmp", ::getpid(), save_counter.fetch_add(1));
  auto written = atomic_write(target, serialize_settings(s), tmp);
  if (!written) spdlog::error("settings: not saved: {}", written.error().message);
  return written;
}

SettingsStore::SettingsStore(fs::path dir, Settings settings) : dir_(std::move(dir)), settings_(std::move(settings)) {}

// Returns a copy, so the caller can read it without the lock; later changes do not show in it.
Settings SettingsStore::snapshot() const {
  std::lock_guard lk(mu_);
  return clone_settings(settings_);
}

// fn runs with mu_ held and the file is written before the lock is released, so saves follow the
// order of the changes. fn should work on the record it is given and not call back into the store.
Settings SettingsStore::change(const std::function<void(Settings&)>& fn) {
  std::lock_guard lk(mu_);
  fn(settings_);
  (void)save_settings(dir_, settings_);  // a failed save leaves the record as changed
  return clone_settings(settings_);
}

// Changes memory only; without a later schedule_save, or a change that saves, the new value is
// lost at the end of the process.
void SettingsStore::change_later(const std::function<void(Settings&)>& fn) {
  std::lock_guard lk(mu_);
  fn(settings_);
}

void SettingsStore::schedule_save() {
  {
    std::lock_guard lk(mu_);
    if (!writer_) {
      // The store owns the writer, so a strong pointer in the callback would form a cycle and keep
      // both alive. weak_from_this needs a store held by a shared_ptr, as load_settings makes it.
      std::weak_ptr<SettingsStore> weak = weak_from_this();
      writer_ = std::make_unique<DebouncedWriter>([weak] {
        if (auto self = weak.lock()) {
          std::lock_guard lk(self->mu_);
          (void)save_settings(self->dir_, self->settings_);  // it logs a failure; the next change tries again
        }
      });
    }
  }
  // Called after the lock is released, because the writer's callback takes mu_ itself.
  writer_->schedule();
}

// With no writer yet, no save was ever scheduled and there is nothing to flush.
void SettingsStore::flush_save() {
  DebouncedWriter* writer = nullptr;
  {
    std::lock_guard lk(mu_);
    writer = writer_.get();
  }
  if (writer) writer->flush();  // the save takes mu_ itself
}

std::shared_ptr<SettingsStore> load_settings(const fs::path& dir) {
  return std::make_shared<SettingsStore>(dir, read_settings_file(dir));
}

std::string hand_root(const SettingsStore& store) {
  auto s = store.snapshot();
  // A folder of blanks only counts as unset and gives the home folder. Any other text is returned
  // unchanged, including blanks around it.
  if (s.hand_root.find_first_not_of(" \t\r\n\f\v") != std::string::npos) return s.hand_root;
  auto home = home_folder();
  return home ? home->string() : std::string();
}

std::string device_setting(const SettingsStore& store) { return store.snapshot().device; }

}  // namespace tovix::app
