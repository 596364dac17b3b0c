// The file tools: read_file, send_file, list_dir and write_file. Every file is
// opened below the allowed folder (open_in_root), so nothing outside is read
// or written even when a link is swapped in after the path was checked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"
#include "handlib/paths.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

namespace tovix::handlib {

namespace {

constexpr std::size_t kReadLimit = 200'000;
constexpr std::uint64_t kSendLimit = 10'485'760;

std::error_code errno_code() { return {errno, std::system_category()}; }

std::optional<FileStamp> stamp_of(const struct stat& st) {
  return FileStamp{std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::uint64_t(st.st_size)};
}

// Attributes of the resolved path (links followed inside the folder).
std::optional<struct stat> stat_in_root(const Hand& hand, const fs::path& resolved) {
  auto fd = open_in_root(hand.root, resolved, O_PATH);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  return st;
}

// Opens an existing regular file for reading, exactly the checked one
// (open_exact_in_root: a link swapped in gives too_many_symbolic_link_levels);
// nullopt when there is none (a folder, a device, a FIFO or a path whose
// attributes cannot be read counts as none), an error code when opening it failed.
std::expected<std::optional<UniqueFd>, std::error_code> open_regular(const Hand& hand, const fs::path& resolved) {
  auto st = stat_in_root(hand, resolved);
  if (!st || !S_ISREG(st->st_mode)) return std::optional<UniqueFd>();
  // O_NONBLOCK: a FIFO swapped in meanwhile must not hang the open; regular files ignore it.
  auto fd = open_exact_in_root(hand.root, resolved, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct stat now {};
  if (::fstat(fd->get(), &now) != 0) return std::unexpected(errno_code());
  if (!S_ISREG(now.st_mode)) return std::optional<UniqueFd>();
  return std::optional<UniqueFd>(std::move(*fd));
}

// Reads at most `limit` bytes.
std::expected<std::string, std::error_code> read_up_to(int fd, std::size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_code());
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  return out;
}

// True when the file's bytes hold a CR LF anywhere (a read failure is no).
bool has_crlf(int fd) {
  char buf[65536];
  char prev = 0;
  off_t off = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (prev == '\r' && buf[i] == '\n') return true;
      prev = buf[i];
    }
    off += n;
  }
}

std::error_code write_bytes(int fd, std::string_view bytes) { return process::write_all(fd, bytes); }

std::atomic<std::uint32_t> temp_counter{0};

}  // namespace

std::string human_size(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} 字节", n);
  if (n < 1'048'576) return fmt::format("{} KB", n / 1024);
  return fmt::format("{:.1f} MB", double(n) / 1'048'576.0);
}

void remember_file_stamp(Hand& hand, const fs::path& resolved) {
  if (auto st = stat_in_root(hand, resolved)) hand.file_stamps.put(resolved, *stamp_of(*st));
}

namespace {

struct GuardedFile {
  fs::path resolved;
  UniqueFd fd;
};

// The common start of read_file and send_file: the path resolved inside the
// folder, an existing regular file, not a sensitive one; `refusal` ends the
// sensitive-file text ("不读", "不往外传").
std::expected<GuardedFile, std::string> open_guarded_file(const Hand& hand, std::string_view path,
                                                          std::string_view refusal) {
  auto resolved = resolve_in_root(hand, path);
  if (!resolved) return std::unexpected(resolved.error().message);
  auto no_file = [&] { return std::unexpected(fmt::format("没有这个文件：{}", path)); };
  auto st = stat_in_root(hand, *resolved);
  if (!st || !S_ISREG(st->st_mode)) return no_file();
  if (is_sensitive_path(*resolved))
    return std::unexpected(fmt::format("[不许做] {} 像是钥匙 / 密码一类的文件，{}", path, refusal));
  auto fd = open_regular(hand, *resolved);
  if (!fd && fd.error() == std::errc::too_many_symbolic_link_levels)
    return std::unexpected(fmt::format("[不许做] {} 刚检查完就被换成了链接，{}", path, refusal));
  if (!fd) return std::unexpected(hand_error_text(fd.error()));
  if (!*fd) return no_file();  // replaced by something else meanwhile
  return GuardedFile{std::move(*resolved), std::move(**fd)};
}

}  // namespace

ToolText read_file(Hand& hand, std::string_view path) {
  auto file = open_guarded_file(hand, path, "不读");
  if (!file) return std::unexpected(file.error());
  auto bytes = read_up_to(file->fd.get(), kReadLimit);
  if (!bytes) return std::unexpected(hand_error_text(bytes.error()));
  remember_file_stamp(hand, file->resolved);
  return hand_cut_text(crlf_to_lf(utf8::lossy(*bytes)));
}

std::expected<bj::object, std::string> send_file(Hand& hand, std::string_view path, const bj::value& id) {
  auto file = open_guarded_file(hand, path, "不往外传");
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->fd.get(), &st) != 0) return std::unexpected(hand_error_text(errno_code()));
  auto too_big = [&](std::uint64_t size) {
    return std::unexpected(fmt::format("{} 有 {}，超过 10 MB 传不了", path, human_size(size)));
  };
  if (std::uint64_t(st.st_size) > kSendLimit) return too_big(std::uint64_t(st.st_size));
  // One byte more than the limit tells a file that grew since the check.
  auto bytes = read_up_to(file->fd.get(), kSendLimit + 1);
  if (!bytes) return std::unexpected(hand_error_text(bytes.error()));
  if (bytes->size() > kSendLimit) {
    ::fstat(file->fd.get(), &st);
    return too_big(std::max<std::uint64_t>(std::uint64_t(st.st_size), bytes->size()));
  }
  std::string name = utf8::lossy(file->resolved.filename().string());
  bj::object r;
  r["type"] = "result";
  r["id"] = id;
  r["ok"] = true;
  r["output"] = fmt::format("传了 {}（{}）", name, human_size(std::uint64_t(st.st_size)));
  r["file"] = bj::object{{"name", name}, {"data", base64::encode(*bytes)}};
  return r;
}

ToolText list_dir(Hand& hand, std::string_view path) {
  std::string_view p = path.empty() ? std::string_view(".") : path;
  auto resolved = resolve_in_root(hand, p);
  if (!resolved) return std::unexpected(resolved.error().message);
  auto not_dir = [&] { return std::unexpected(fmt::format("不是目录：{}", path)); };
  if (auto st = stat_in_root(hand, *resolved); !st || !S_ISDIR(st->st_mode)) return not_dir();
  auto fd = open_in_root(hand.root, *resolved, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    if (fd.error() == std::errc::not_a_directory) return not_dir();  // replaced meanwhile
    return std::unexpected(hand_error_text(fd.error()));
  }
  int dfd = fd->release();
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    auto e = errno_code();
    ::close(dfd);
    return std::unexpected(hand_error_text(e));
  }
  struct Entry {
    std::string name;
    std::string key;
    bool folder;
  };
  std::vector<Entry> entries;
  while (struct dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 &&
        ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // an entry that cannot be read is skipped
    std::string name = utf8::lossy(n);
    std::string key = lower_unicode(name);
    entries.push_back({std::move(name), std::move(key), S_ISDIR(st.st_mode)});
  }
  ::closedir(dir);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;
  });
  if (entries.size() > 500) entries.resize(500);
  std::string out;
  for (const auto& e : entries) {
    if (e.name.starts_with(".")) continue;
    if (!out.empty()) out += '\n';
    out += e.name;
    if (e.folder) out += '/';
  }
  if (out.empty()) return std::string("（空的）");
  return out;
}

ToolText write_file(Hand& hand, std::string_view path, std::string_view content) {
  auto resolved = resolve_in_root(hand, path);
  if (!resolved) return std::unexpected(resolved.error().message);
  std::string shown = utf8::lossy(resolved->string());
  if (!hand.gate || !hand.gate(fmt::format("写文件 {}（{} 字）？", shown, utf8::count(utf8::lossy(content)))))
    return std::unexpected(std::string(kRefused));

  auto current = stat_in_root(hand, *resolved);
  if (auto seen = hand.file_stamps.get(*resolved); seen && current && *seen != *stamp_of(*current))
    return std::unexpected(
        fmt::format("{} 在你读过以后被改过（多半是用户自己在改），没写——先重新 read_file，在新的那版上改", shown));

  if (current && S_ISDIR(current->st_mode)) return std::unexpected(hand_error_text({EISDIR, std::system_category()}));

  fs::path folder = resolved->parent_path();
  {
    struct stat rs {};
    if (::stat(hand.root.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode))
      return std::unexpected(fmt::format("这个文件夹找不到了（被挪走、改名了？）：{}", hand.root_text()));
    // Create the missing folders one by one, each inside the one before.
    fs::path walk = hand.root;
    for (const auto& part : folder.lexically_relative(hand.root)) {
      if (part == ".") continue;
      auto parent = open_in_root(hand.root, walk, O_PATH | O_DIRECTORY);
      if (!parent) return std::unexpected(hand_error_text(parent.error()));
      if (::mkdirat(parent->get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(hand_error_text(errno_code()));
      walk /= part;
    }
  }
  auto dir = open_in_root(hand.root, folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(hand_error_text(dir.error()));

  std::string bytes = crlf_to_lf(content);
  bool crlf = false;
  if (current) {
    if (auto old = open_regular(hand, *resolved); old && *old && current->st_size >= 2) crlf = has_crlf((**old).get());
  } else {
    std::string ext = ascii::lowered(resolved->extension().string());
    crlf = ext == ".bat" || ext == ".cmd";
  }
  if (crlf) {
    std::string with_cr;
    with_cr.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
      if (c == '\n') with_cr += '\r';
      with_cr += c;
    }
    bytes = std::move(with_cr);
  }

  // The temporary file beside the target; a second writer in flight (or a
  // leftover) gets a name of its own instead of sharing it.
  std::string name = resolved->filename().string();
  std::string tmp = fmt::format(".{}.tovix-tmp", utf8::lossy(name));
  UniqueFd t(::openat(dir->get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!t && errno == EEXIST) {
    tmp = fmt::format(".{}.{}-{}.tovix-tmp", utf8::lossy(name), ::getpid(), temp_counter++);
    t.reset(::openat(dir->get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  }
  if (!t) return std::unexpected(hand_error_text(errno_code()));
  if (auto ec = write_bytes(t.get(), bytes); ec) return std::unexpected(hand_error_text(ec));
  if (current && S_ISREG(current->st_mode)) ::fchmod(t.get(), current->st_mode & 07777);
  ::fsync(t.get());
  t.reset();

  if (::renameat(dir->get(), tmp.c_str(), dir->get(), name.c_str()) != 0) {
    auto direct = open_in_root(hand.root, *resolved, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::unlinkat(dir->get(), tmp.c_str(), 0);
    if (!direct) return std::unexpected(hand_error_text(direct.error()));
    if (auto ec = write_bytes(direct->get(), bytes); ec) return std::unexpected(hand_error_text(ec));
  }
  remember_file_stamp(hand, *resolved);
  return fmt::format("写好了：{}", shown);
}

}  // namespace tovix::handlib
