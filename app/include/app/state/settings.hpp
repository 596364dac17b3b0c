#pragma once
// The user's settings record, its shared store, and settings.json.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/json/object.hpp>

#include "core/debounce.hpp"
#include "core/error.hpp"

namespace tovix::app {

struct Settings {
  std::string server;
  std::string device;
  std::string hand_root;   // "handRoot"
  std::string skills_dir;  // "skillsDir"
  bool lend_coder = true;  // "lendCoder"
  bool pet = true;
  std::optional<std::pair<std::int32_t, std::int32_t>> pet_anchor;    // "petAnchor"
  bool pet_top = true;                                                // "petTop"
  double pet_size = 128.0;                                            // "petSize"
  bool pet_paused = false;                                            // "petPaused"
  std::optional<std::pair<std::string, std::uint64_t>> update_tried;  // "updateTried"
  std::uint64_t relaunch_hidden = 0;                                  // "relaunchHidden"

  bool operator==(const Settings&) const = default;
};

Settings default_settings();
Settings clone_settings(const Settings& s);

// The record as a JSON object with the twelve keys in file order.
boost::json::object settings_to_json(const Settings& s);
// Strict conversion: every known key must hold a value of its kind; missing
// keys keep their defaults; unknown keys are ignored.
Result<Settings> settings_from_json(const boost::json::object& o);
// settings.json's text: two-blank indent, no final line break.
std::string serialize_settings(const Settings& s);

// Loads dir/settings.json: never fails. A damaged file is copied to
// settings.json.bad and salvaged field by field.
Settings read_settings_file(const std::filesystem::path& dir);
// Writes dir/settings.json whole through a temporary file and a rename.
// Failures are logged and otherwise swallowed; the record in memory stays.
Status save_settings(const std::filesystem::path& dir, const Settings& s);

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
 public:
  SettingsStore(std::filesystem::path dir, Settings settings);

  const std::filesystem::path& dir() const { return dir_; }
  Settings snapshot() const;

  // The immediate change: lock, change, save under the lock, return the new record.
  Settings change(const std::function<void(Settings&)>& fn);
  // Changes the record without saving; the debounced writer saves it later.
  void change_later(const std::function<void(Settings&)>& fn);
  // The debounced save trigger (500 ms of stability, then one write).
  void schedule_save();
  // Writes a change the debounced writer has not saved yet, now (the quit).
  void flush_save();

 private:
  std::filesystem::path dir_;
  mutable std::mutex mu_;
  Settings settings_;
  std::unique_ptr<DebouncedWriter> writer_;
};

// Builds the store from dir (creating the folder; failures logged).
std::shared_ptr<SettingsStore> load_settings(const std::filesystem::path& dir);
inline Settings settings_snapshot(const SettingsStore& store) { return store.snapshot(); }
inline void schedule_settings_save(SettingsStore& store) { store.schedule_save(); }

// The local tools' allowed root: handRoot as written when it has a non-blank
// character, else the home folder, else "".
std::string hand_root(const SettingsStore& store);
std::string device_setting(const SettingsStore& store);

}  // namespace tovix::app
