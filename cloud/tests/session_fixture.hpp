/*
 * Gives each test its own folder on disk, while the server setting stays in memory behind the same
 * callbacks that a session uses. Two overloads of `settings_in` build those callbacks: one shares
 * the settings with the test, the other keeps them to itself. Two small helpers read and write
 * whole files as raw bytes.
 */
#pragma once
// Test helpers: a temporary data folder and settings held in memory.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "cloud/session.hpp"

namespace tovix::testing {

// Owns the folder and deletes it with all its contents; copying is barred, as two owners would
// delete the same path.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // A writable array, because `mkdtemp` replaces the X characters in place.
    char tmpl[] = "/tmp/tovix-cloud-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The server setting in memory; `saves` counts set_server calls.
struct MemorySettings {
  std::mutex mu;
  std::string server;
  int saves = 0;
};

// Both callbacks hold the shared pointer, so the settings live as long as either of them does.
inline cloud::SettingsAccess settings_in(const std::filesystem::path& dir, std::shared_ptr<MemorySettings> m) {
  return cloud::SettingsAccess{
      .data_dir = dir,
      .server =
          [m] {
            std::lock_guard lk(m->mu);
            return m->server;
          },
      .set_server =
          [m](const std::string& s) {
            std::lock_guard lk(m->mu);
            m->server = s;
            ++m->saves;
          },
  };
}

inline cloud::SettingsAccess settings_in(const std::filesystem::path& dir, std::string server) {
  auto m = std::make_shared<MemorySettings>();
  m->server = std::move(server);
  return settings_in(dir, std::move(m));
}

// A file that is missing or cannot be opened reads as an empty string.
inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tovix::testing
