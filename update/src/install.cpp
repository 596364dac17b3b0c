/*
 * Installs a verified package and decides when a pending one may be installed unattended. A
 * package is checked against its signature, unpacked into a temporary folder, renamed to its
 * version and made current by swapping a symlink, with syncs between so the steps reach the disk
 * in order. A failed unpack therefore leaves the running version in place. Separately,
 * install_update takes the pending release out of the shared state and drives the quit and
 * hand-over through callbacks, while the idle loop looks at regular intervals whether a silent
 * install may run.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "update/minisign.hpp"
#include "update/versions.hpp"

namespace tovix::update {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> refused(std::string_view name, std::string_view why) {
  return fail("package", fmt::format("更新包里有不能装的条目：{}（{}）", name, why));
}

std::unexpected<Error> io_failure(std::string_view what, int err) {
  return fail("io", fmt::format("装更新时{}没成：{}", what, std::strerror(err)));
}

// The checked parts of an entry name; an error for a name that could land
// outside the folder.
Result<std::vector<std::string>> name_parts(std::string_view name) {
  // An absolute name would replace the root when joined to it with /=, so it is refused before any
  // splitting.
  if (name.empty()) return refused(name, "没有名字");
  if (name.front() == '/') return refused(name, "绝对路径");
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // Empty and "." parts are dropped, so "a//./b/" gives a and b. A ".." is refused wherever it
  // stands, even in "x/../y", which would stay inside. The <= lets a trailing slash yield one last
  // empty part.
  while (pos <= name.size()) {
    auto slash = name.find('/', pos);
    auto part = name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part == "..") return refused(name, "往上层走");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (parts.empty()) return refused(name, "没有名字");
  return parts;
}

// Closes the archive on each way out; zip_discard drops it without writing anything back.
struct Zip {
  zip_t* za = nullptr;
  ~Zip() {
    if (za) zip_discard(za);
  }
};

Status fsync_path(const fs::path& p, int flags) {
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return io_failure("打开 " + p.string(), errno);
  int r = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (r != 0) return io_failure("写盘 " + p.string(), err);
  return {};
}

// Writes one file and syncs it. On failure a partial file may stay behind; unpack_package removes
// the whole temporary folder then.
Status write_entry(zip_t* za, zip_uint64_t index, const fs::path& target, mode_t mode, std::uint64_t& budget) {
  zip_file_t* zf = zip_fopen_index(za, index, 0);
  if (!zf) return fail("package", fmt::format("更新包读不出来：{}", zip_strerror(za)));
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
  // O_NOFOLLOW refuses a link in the target's place.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    int err = errno;
    zip_fclose(zf);
    return io_failure("写 " + target.string(), err);
  }
  std::vector<char> buf(1 << 16);
  Status out;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) {
      out = fail("package", fmt::format("更新包读不出来：{}", zip_file_strerror(zf)));
      break;
    }
    if (n == 0) break;
    // The budget is shared by all entries and counts bytes really unpacked, not sizes the archive
    // claims. With 100000 left, a read of 65536 leaves 34464, and another full read is refused.
    if (std::uint64_t(n) > budget) {
      out = fail("package", "更新包解开后太大，不装");
      break;
    }
    budget -= std::uint64_t(n);
    // write may take less than it was given, so the loop goes on from where it stopped.
    for (zip_int64_t done = 0; done < n;) {
      auto w = ::write(fd, buf.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        out = io_failure("写 " + target.string(), errno);
        break;
      }
      done += w;
    }
    if (!out) break;
  }
  zip_fclose(zf);
  if (out && ::fsync(fd) != 0) out = io_failure("写盘 " + target.string(), errno);
  ::close(fd);
  return out;
}

// Unpacks every entry of `za` under `root` (a fresh folder).
Status unpack_into(zip_t* za, const fs::path& root) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::uint64_t budget = kUnpackedLimit;
  std::vector<fs::path> dirs{root};
  bool has_program = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Raw asks libzip for the stored bytes without conversion. A null name becomes empty and is
    // refused by name_parts.
    const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    std::string name = raw ? raw : "";
    auto parts = name_parts(name);
    if (!parts) return std::unexpected(std::move(parts).error());
    bool is_dir = name.ends_with('/');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attributes);
    mode_t mode = is_dir ? 0755 : 0644;
    // For entries made on Unix the high 16 bits hold the file mode: 0x81ED0000 gives 0100755, a
    // regular executable file. Of the permissions just the execute bits count; the result is 0755
    // or 0644, so setuid and the like are dropped.
    if (opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
      mode_t unix_mode = mode_t(attributes >> 16);
      if (S_ISLNK(unix_mode)) return refused(name, "链接");
      if (!S_ISREG(unix_mode) && !S_ISDIR(unix_mode)) return refused(name, "特殊文件");
      if (S_ISDIR(unix_mode)) is_dir = true;
      if (!is_dir && (unix_mode & 0111)) mode = 0755;
    }
    fs::path target = root;
    // An archive may list a file without its folders, so missing parents are made here.
    // create_directory returns true just for a new folder, which puts each folder into dirs once.
    for (std::size_t k = 0; k + 1 < parts->size(); ++k) {
      target /= (*parts)[k];
      std::error_code ec;
      if (fs::create_directory(target, ec)) dirs.push_back(target);
      if (ec || fs::is_symlink(fs::symlink_status(target))) return io_failure("建 " + target.string(), EEXIST);
    }
    target /= parts->back();
    if (is_dir) {
      std::error_code ec;
      if (fs::create_directory(target, ec)) dirs.push_back(target);
      if (ec) return io_failure("建 " + target.string(), ec.value());
      continue;
    }
    TOVIX_TRY(write_entry(za, zip_uint64_t(i), target, mode, budget));
    // The program must lie at the top level and be executable, which takes Unix attributes in the
    // archive.
    if (parts->size() == 1 && parts->front() == kProgramName && (mode & 0100)) has_program = true;
  }
  if (!has_program) return fail("package", "更新包里没有可以运行的 tovix");
  // Parents were added before their children, so walking backwards syncs the deepest folders first
  // and the root last.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) TOVIX_TRY(fsync_path(*it, O_RDONLY | O_DIRECTORY));
  return {};
}

}  // namespace

Result<fs::path> unpack_package(std::string_view package, const fs::path& apps, std::string_view version) {
  if (!usable_as_folder(version)) return fail("package", fmt::format("版本号不能当文件夹名：{}", version));
  std::error_code ec;
  fs::create_directories(apps, ec);
  if (ec) return io_failure("建 " + apps.string(), ec.value());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer; it is not copied either, so package must outlive
  // the archive.
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return fail("package", "更新包打不开");
  }
  Zip zip;
  zip.za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip.za) {
    // After a failed open the source still belongs to the caller; after a successful one the
    // archive owns it.
    zip_source_free(src);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("package", "更新包不是 zip：" + why);
  }
  zip_error_fini(&error);

  fs::path tmp = apps / (std::string(version) + ".tmp");
  fs::path final_dir = apps / std::string(version);
  // Clears what an interrupted earlier run left; the create below insists on a new folder.
  fs::remove_all(tmp, ec);
  if (!fs::create_directory(tmp, ec) || ec) return io_failure("建 " + tmp.string(), ec ? ec.value() : EEXIST);
  if (auto unpacked = unpack_into(zip.za, tmp); !unpacked) {
    fs::remove_all(tmp, ec);
    return std::unexpected(std::move(unpacked).error());
  }
  // A folder of the same version from an earlier try goes out of the way first.
  if (fs::exists(fs::symlink_status(final_dir))) {
    fs::path old = apps / (std::string(version) + ".old");
    fs::remove_all(old, ec);
    // Renamed aside, not deleted in place, so a half-deleted folder cannot stand under the final
    // name.
    fs::rename(final_dir, old, ec);
    if (ec) return io_failure("挪开旧的 " + final_dir.string(), ec.value());
    fs::remove_all(old, ec);
  }
  fs::rename(tmp, final_dir, ec);
  if (ec) return io_failure("改名 " + tmp.string(), ec.value());
  // A rename is lasting once the folder that holds it is synced.
  TOVIX_TRY(fsync_path(apps, O_RDONLY | O_DIRECTORY));
  return final_dir;
}

// Builds the new link under a name of its own and renames it over current, which replaces the link
// in one step: a reader sees the old version or the new one. The link holds just the version name,
// relative to apps. The process id keeps two processes from using the same temporary name.
Status switch_current(const fs::path& apps, std::string_view version) {
  if (!usable_as_folder(version)) return fail("package", fmt::format("版本号不能当文件夹名：{}", version));
  fs::path link = apps / fmt::format("current.new.{}", ::getpid());
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_directory_symlink(std::string(version), link, ec);
  if (ec) return io_failure("建链接 " + link.string(), ec.value());
  fs::rename(link, apps / "current", ec);
  if (ec) {
    // Saved because the remove below overwrites ec.
    int err = ec.value();
    fs::remove(link, ec);
    return io_failure("切换 current", err);
  }
  return fsync_path(apps, O_RDONLY | O_DIRECTORY);
}

// The signature is verified before anything is unpacked, and current moves after the version
// folder is complete.
Status install_package(std::string_view package, std::string_view signature, std::string_view pubkey,
                       const fs::path& apps, std::string_view version) {
  auto key = TOVIX_TRY(minisign::parse_public_key(pubkey));
  TOVIX_TRY(minisign::verify(package, signature, key));
  TOVIX_TRY(unpack_package(package, apps, version));
  return switch_current(apps, version);
}

// Besides old versions this sweeps leftover .tmp and .old folders, so it must not run while an
// unpack is under way in the same apps folder. Plain files and links stay.
void remove_old_versions(const fs::path& apps, std::string_view keep, std::string_view previous) {
  std::error_code ec;
  for (fs::directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name == "current" || name == keep || (!previous.empty() && name == previous)) continue;
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    // A separate error code, so a folder that cannot be removed does not end the walk.
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
}

// Returns false when nothing is pending. The release is moved out under the lock, so a second
// caller finds none; it is not put back if prepare fails, and such a failure returns before
// begin_quit.
Result<bool> install_update(const InstallSetup& setup, bool quiet, bool when_idle) {
  auto taken = setup.updates->with_lock([](UpdateState& s) {
    auto out = std::move(s.pending);
    s.pending.reset();
    return out;
  });
  if (!taken) return false;
  TOVIX_TRY(setup.prepare(*taken, quiet, when_idle));
  setup.begin_quit();
  TOVIX_TRY(setup.start());
  return true;
}

void install_when_idle(const IdleSetup& setup) {
  auto build = setup.updates->read([](const UpdateState& s) -> std::optional<std::string> {
    if (!s.pending || !s.pending->silent) return std::nullopt;
    return s.pending->build;
  });
  if (!build) return;
  auto seen = setup.windows();
  if (setup.quit_guard()) return;
  // Goes on when the user has been away long enough or when no window is visible.
  if (setup.idle_millis() < kAwayMillis && seen.any_visible) return;
  // Recorded before the install, so an attempt that fails counts as tried too.
  setup.record_attempt(*build, seen.main_hidden);
  auto installed = setup.install();
  if (installed && *installed) return;
  if (!installed) {
    fmt::print(stderr, "悄悄装更新没成：{}\n", installed.error().message);
    std::fflush(stderr);
  }
  // Reached after a failure and also when install found nothing pending any more.
  setup.clear_relaunch_hidden();
  setup.announce();
}

// The job holds its own share of setup, so run may carry it out later. clock is a reference and
// has to outlive this coroutine.
boost::asio::awaitable<void> idle_install_loop(std::shared_ptr<const IdleSetup> setup, Clock& clock,
                                               std::function<void(std::function<void()>)> run) {
  for (;;) {
    co_await clock.async_sleep(kIdleLook);
    run([setup] { install_when_idle(*setup); });
  }
}

}  // namespace tovix::update
