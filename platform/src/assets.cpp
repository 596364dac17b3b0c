#include <brotli/decode.h>

#include <algorithm>

#include "core/ascii.hpp"
#include "platform/backend.hpp"

namespace tovix::platform {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  const Asset* end = table.files + table.count;
  const Asset* it =
      std::lower_bound(table.files, end, path, [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == end || it->path != path) return nullptr;
  return it;
}

Result<std::string> brotli_decode(std::string_view data, std::size_t limit) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return fail("brotli", "out of memory");
  std::string out;
  std::size_t avail_in = data.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[16384];
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
    if (out.size() > limit) {
      BrotliDecoderDestroyInstance(st);
      return fail("brotli", "decoded data too large");
    }
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return fail("brotli", "not one complete Brotli stream");
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
  };
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

SchemeResponse serve_asset(const AssetTable* table, std::string_view path, std::string_view csp) {
  SchemeResponse not_found{
      .status = 404, .headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = "not found"};
  if (path == "/") path = "/index.html";
  // The table holds plain names only; anything that could climb or hide a
  // name is refused before the lookup.
  if (!path.starts_with('/') || path.find("..") != path.npos || path.find('%') != path.npos ||
      path.find('\\') != path.npos || path.find('\0') != path.npos)
    return not_found;
  if (!table) return not_found;
  const Asset* a = find_asset(*table, path);
  if (!a) return not_found;
  auto body = brotli_decode(a->brotli);
  if (!body)
    return {.status = 500, .headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = body.error().message};
  SchemeResponse r{
      .status = 200, .headers = {{"Content-Type", std::string(content_type_for(path))}}, .body = std::move(*body)};
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-cache");
  // Module scripts and styles are read in CORS mode from the (local) app scheme.
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  if (path.ends_with(".html") && !csp.empty()) r.headers.emplace_back("Content-Security-Policy", std::string(csp));
  return r;
}

std::optional<SchemeUri> split_scheme_uri(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == uri.npos || colon == 0) return std::nullopt;
  SchemeUri u;
  u.scheme = ascii::lowered(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 3);
  if (auto hash = rest.find('#'); hash != rest.npos) rest = rest.substr(0, hash);
  std::string_view query;
  if (auto q = rest.find('?'); q != rest.npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  auto slash = rest.find('/');
  u.host = std::string(rest.substr(0, slash));  // an opaque host: compared as written
  u.path = slash == rest.npos ? "/" : std::string(rest.substr(slash));
  u.query = std::string(query);
  return u;
}

}  // namespace tovix::platform
