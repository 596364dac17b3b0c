// The allowed folder: tool paths made absolute and canonical inside it, the
// sensitive-file guard, and opening files so that they stay inside.
#include "handlib/paths.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/fs.hpp"
#include "core/utf8.hpp"
#include "handlib/hand.hpp"
#include "handlib/text.hpp"

namespace tovix::handlib {

namespace {

std::unexpected<Error> io_fail(int e, std::string_view what) {
  return fail("io", std::string(what) + ": " + hand_error_text(std::error_code(e, std::system_category())));
}

// Components of a path without empty ones ("/a//b/" → "/", "a", "b").
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::string Hand::root_text() const { return utf8::lossy(root.string()); }

std::optional<fs::path> expand_home(std::string_view text) {
  if (text.empty() || text[0] != '~') return fs::path(std::string(text));
  if (text.size() > 1 && text[1] != '/' && text[1] != '\\') return std::nullopt;
  auto home = home_folder();
  if (!home) return std::nullopt;
  if (text.size() == 1) return *home;
  std::string_view rest = text.substr(2);
  fs::path out = *home;
  // The rest's parts, split at either separator.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
      if (i > start) out /= std::string(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

Result<fs::path> normalize_path(const fs::path& path) {
  if (path.empty()) return fail("io", "cannot make an empty path absolute");
  if (path.native().find('\0') != std::string::npos) return io_fail(EINVAL, "path");
  fs::path abs = path;
  if (abs.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return io_fail(ec.value(), "current folder");
    abs = cwd / path;
  }
  // "." and ".." go lexically first, as a full-path conversion does.
  abs = abs.lexically_normal();
  fs::path out = "/";
  for (const auto& name : components(abs)) {
    if (name == "/" || name == ".") continue;
    if (name == "..") {
      out = out.parent_path();
      continue;
    }
    out /= name;
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0) continue;  // not there (yet): stays as written
    char buf[PATH_MAX];
    if (::realpath(out.c_str(), buf)) {
      out = buf;
      continue;
    }
    int e = errno;
    if (S_ISLNK(st.st_mode)) return io_fail(e, out.string());
  }
  return out;
}

bool path_within(const fs::path& path, const fs::path& folder) {
  auto p = components(path);
  auto f = components(folder);
  if (f.size() > p.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

Result<fs::path> resolve_in_root(const Hand& hand, std::string_view path_text) {
  auto outside = [&] { return fail("outside", "只能碰 " + hand.root_text() + " 底下的东西"); };
  std::string_view text = utf8::trim(path_text);
  if (text.find('\0') != std::string_view::npos) return outside();
  auto expanded = expand_home(text);
  if (!expanded) return outside();
  fs::path joined = expanded->empty() ? hand.root : hand.root / *expanded;  // an absolute path replaces
  auto normal = normalize_path(joined);
  if (!normal || !path_within(*normal, hand.root)) return outside();
  return *normal;
}

bool is_sensitive_path(const fs::path& path) {
  std::string p = lower_unicode(path.string());
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string_view name = p;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);

  static constexpr std::array kFolders = {"/.ssh/", "/.aws/", "/.gnupg/", "/.kube/", "/.docker/", "/keychains/",
                                          "/.config/gcloud/", "/microsoft/credentials/", "/microsoft/protect/",
                                          "/.config/gh/",
                                          // The desktop's own credential stores (GNOME Keyring, KWallet).
                                          "/.local/share/keyrings/", "/.local/share/kwalletd/"};
  for (std::string_view f : kFolders)
    if (p.find(f) != std::string::npos) return true;
  // Tovix's own sealed session in its data folder.
  if (p.find("/cn.tovix.windows/session.bin") != std::string::npos) return true;
  for (std::string_view pre : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"})
    if (name.starts_with(pre)) return true;
  if (name == ".env" || name.starts_with(".env.")) return true;
  static constexpr std::array kNames = {
      ".netrc",  "login data",     ".git-credentials",      ".npmrc",      ".pypirc", ".tovix-hand.json",
      "cookies", "cookies.sqlite", "cookies.binarycookies", "logins.json", "key4.db", "local state"};
  for (std::string_view n : kNames)
    if (name == n) return true;
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    for (std::string_view e : {"kdbx", "keychain", "keychain-db", "pem", "p12", "pfx", "key", "ppk"})
      if (ext == e) return true;
  }
  return false;
}

// ---- opening below the folder ----

namespace {

std::atomic<bool> openat2_usable{true};

std::expected<UniqueFd, std::error_code> errno_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

}  // namespace

void set_openat2_available_for_tests(bool available) { openat2_usable = available; }

namespace {

// The kernel's own view of where a descriptor points.
std::optional<fs::path> fd_path(int fd) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return fs::path(std::string(buf, std::size_t(n)));
}

// open_in_root with extra openat2 resolve flags (the fallback always opens the
// last name without following a link).
std::expected<UniqueFd, std::error_code> open_below(const fs::path& root, const fs::path& resolved, int flags,
                                                    unsigned mode, std::uint64_t extra_resolve) {
  if (!path_within(resolved, root)) return std::unexpected(std::make_error_code(std::errc::cross_device_link));
  fs::path rel = resolved.lexically_relative(root);
  if (rel.empty()) rel = ".";
  // openat2 refuses O_PATH together with flags that it would ignore.
  flags |= (flags & O_PATH) ? O_CLOEXEC : O_CLOEXEC | O_NOCTTY;

  if (openat2_usable) {
    UniqueFd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno_error();
    struct open_how how {};
    how.flags = std::uint64_t(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | extra_resolve;
    for (int attempt = 0; attempt < 16; ++attempt) {
      long fd = ::syscall(SYS_openat2, dir.get(), rel.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(int(fd));
      if (errno == EAGAIN || errno == EINTR) continue;  // a rename raced the lookup
      if (errno != ENOSYS) return errno_error();
      break;
    }
    if (errno != ENOSYS && errno != EAGAIN && errno != EINTR) return errno_error();
  }

  // Without openat2: open the parent folder, make sure the kernel's own view
  // of that descriptor is still inside the folder, then open the last name in
  // it without following a link (a link there was swapped in after the check).
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return errno_error();
  auto real_root = fd_path(root_fd.get());
  if (!real_root) return errno_error();
  if (rel == ".") {
    UniqueFd fd(::openat(root_fd.get(), ".", flags, mode));
    if (!fd) return errno_error();
    return fd;
  }
  UniqueFd parent(::open(resolved.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return errno_error();
  auto real_parent = fd_path(parent.get());
  if (!real_parent || !path_within(*real_parent, *real_root))
    return std::unexpected(std::make_error_code(std::errc::cross_device_link));
  UniqueFd fd(::openat(parent.get(), resolved.filename().c_str(), flags | O_NOFOLLOW, mode));
  if (!fd) return errno_error();
  return fd;
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_in_root(const fs::path& root, const fs::path& resolved, int flags,
                                                      unsigned mode) {
  return open_below(root, resolved, flags, mode, 0);
}

std::expected<UniqueFd, std::error_code> open_exact_in_root(const fs::path& root, const fs::path& resolved, int flags) {
  auto swapped = [] { return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels)); };
  // The resolved path is canonical, so a link on the way now was put there
  // after the check, even one that stays inside the folder.
  auto fd = open_below(root, resolved, flags | O_NOFOLLOW, 0, RESOLVE_NO_SYMLINKS);
  if (!fd) return fd;
  // A folder on the way renamed or swapped meanwhile shows in the descriptor's
  // own path; the root is compared by its real path, as the kernel names it.
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return errno_error();
  auto real_root = fd_path(root_fd.get());
  auto real = fd_path(fd->get());
  if (!real_root || !real) return swapped();
  fs::path rel = resolved.lexically_relative(root);
  if (*real != ((rel.empty() || rel == ".") ? *real_root : *real_root / rel)) return swapped();
  return fd;
}

}  // namespace tovix::handlib
