// The bodies of the file commands: the dialog, the download, the mark, and
// for file_open the document types it opens.
#include "app/files/file_commands.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/bridge/shell.hpp"
#include "app/files/file_names.hpp"
#include "app/files/git_config.hpp"
#include "app/files/origin_mark.hpp"
#include "app/files/temp_folder.hpp"
#include "cloud/api.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "handlib/hand.hpp"
#include "platform/dialogs.hpp"

namespace tovix::app {

namespace asio = boost::asio;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOpenTypes[] = {"doc",  "docx", "xls", "xlsx", "ppt", "pptx", "csv", "txt",  "md",
                                           "rtf",  "odt",  "ods", "odp",  "pdf", "png",  "jpg", "jpeg", "gif",
                                           "webp", "bmp",  "mp3", "m4a",  "wav", "mp4",  "mov", "zip"};
constexpr std::string_view kMarkedTypes[] = {"doc", "xls", "ppt", "rtf", "zip"};

std::string lower_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = ascii::to_lower(c);
  return ext;
}

// Waits for a dialog's one answer without holding a runtime thread.
template <class Show>
asio::awaitable<std::optional<std::string>> ask(Show show) {
  using Answer = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)>;
  auto answer = std::make_shared<Answer>(co_await asio::this_coro::executor, 1);
  show([answer](std::optional<std::string> path) { answer->try_send(boost::system::error_code{}, std::move(path)); });
  auto [ec, path] = co_await answer->async_receive(asio::as_tuple(asio::use_awaitable));
  co_return ec ? std::nullopt : std::move(path);
}

}  // namespace

asio::awaitable<Result<bj::value>> file_save(SpaceFileContext context, std::string window, std::string path,
                                             std::optional<std::string> project, bool zip) {
  if (auto ok = require_main_window(window); !ok) co_return std::unexpected(ok.error());
  std::string suggested = sanitize_file_name(path);
  if (zip) suggested = fmt::format("{}.zip", suggested);
  auto chosen = co_await ask([&](platform::DialogAnswer done) {
    platform::save_file_dialog({.suggested_name = suggested, .owner = "main"}, std::move(done));
  });
  if (!chosen) {
    spdlog::info("file_save: no file chosen");
    co_return nullptr;
  }
  auto downloaded = co_await download_space_file(context.session, path, project, zip, *chosen, context.limits);
  if (!downloaded) co_return std::unexpected(downloaded.error());
  (void)mark_from_internet(*chosen, cloud::settings_text(*context.session->store));
  co_return bj::value(utf8::lossy(*chosen));
}

asio::awaitable<Result<bj::value>> file_open(SpaceFileContext context, std::string window, std::string path,
                                             std::optional<std::string> project) {
  if (auto ok = require_main_window(window); !ok) co_return std::unexpected(ok.error());
  std::string name = sanitize_file_name(path);
  std::string ext = lower_extension(name);
  if (std::ranges::find(kOpenTypes, ext) == std::end(kOpenTypes))
    co_return fail("type", "这种文件不直接打开，先存到电脑上再看");
  auto folder = temp_download_folder(context.temp_root, project);
  if (!folder) co_return std::unexpected(folder.error());
  fs::path dest = *folder / name;
  auto downloaded = co_await download_space_file(context.session, path, project, false, dest, context.limits);
  if (!downloaded) {
    // The rename over the file fails most often because a copy of the same name is open.
    if (downloaded.error().code == kDownloadWrite)
      co_return fail(std::string(kDownloadWrite), "放不进临时文件夹（可能正开着一份同名的），关掉再试");
    co_return std::unexpected(downloaded.error());
  }
  if (!mark_from_internet(dest, cloud::settings_text(*context.session->store)) &&
      std::ranges::find(kMarkedTypes, ext) != std::end(kMarkedTypes)) {
    std::error_code ec;
    fs::remove(dest, ec);
    co_return fail("mark", "这台电脑的临时文件夹打不上「网上来的」标记，这种文件不直接打开，先存到电脑上再看");
  }
  if (auto opened = context.open(dest.string()); !opened) co_return fail("shell", "打不开");
  co_return nullptr;
}

asio::awaitable<Result<bj::value>> folder_pick(std::shared_ptr<SettingsStore> settings) {
  std::string device = device_setting(*settings);
  if (device.empty()) co_return fail("device", "这台电脑还没连上 Tovix，连上了再选文件夹。");
  std::string root_text = hand_root(*settings);
  fs::path root = handlib::expand_home(root_text).value_or(fs::path(root_text));
  // It opens in the allowed folder, the only place a pick is taken from.
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto show = [start = root.string()](platform::DialogAnswer done) {
    platform::pick_folder_dialog({.title = "选这个项目的代码在这台电脑上的文件夹", .owner = "main", .start = start},
                                 std::move(done));
  };
  auto chosen = co_await ask(show);
  if (!chosen) co_return nullptr;
  if (auto normal = handlib::normalize_path(root)) root = std::move(*normal);
  auto folder = handlib::normalize_path(*chosen);
  if (!folder || !handlib::path_within(*folder, root))
    co_return fail("outside", fmt::format("Tovix 在这台电脑上只能碰 {} 底下的东西，换一个。", root_text));
  bj::object reply;
  reply["path"] = *chosen;
  auto config = folder_git_config(*chosen);
  reply["config"] = config ? bj::value(*config) : bj::value(nullptr);
  reply["device"] = device;
  co_return reply;
}

}  // namespace tovix::app
