/*
 * Reads minisign public keys and checks package signatures with libsodium. Keys and signatures
 * arrive as Base64 of a whole minisign file, whose lines again hold Base64, so both are decoded
 * twice. verify checks one signature over the package and a second over the first signature plus
 * the trusted comment. verify_with_comment hands that comment out after both have passed.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"

namespace tovix::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<Error> bad_signature(std::string message) { return fail("signature", std::move(message)); }

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The static runs sodium_init once, even with several threads calling; a negative result means
// failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<PublicKey> parse_public_key(std::string_view setting) {
  if (setting.empty()) return fail("no_key", "这个版本没有配置更新公钥，不装任何更新包");
  auto file = base64::decode(setting);
  if (!file) return fail("bad_key", "更新公钥不是 Base64");
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("bad_key", "更新公钥的格式不对");
  auto raw = base64::decode(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return fail("bad_key", "更新公钥的格式不对");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Status verify(std::string_view data, std::string_view signature, const PublicKey& key) {
  if (!sodium_ready()) return fail("sodium", "签名库没能启动");
  auto file = base64::decode(signature);
  if (!file) return bad_signature("更新包的签名不是 Base64");
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return bad_signature("更新包的签名格式不对");
  auto sig = base64::decode(lines[1]);
  auto global = base64::decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return bad_signature("更新包的签名格式不对");
  std::string_view alg(sig->data(), 2);
  if (alg != "ED" && alg != "Ed") return bad_signature("更新包的签名算法不认识");
  // The id is just a label that allows a clearer message; the proof is the signature check further
  // down.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return bad_signature("更新包不是用这个版本的公钥签的");
  std::string_view detached(sig->data() + 10, crypto_sign_BYTES);

  // The prehashed form signs the BLAKE2b-512 of the package, the legacy one the package itself.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  std::string_view message = data;
  // The two names differ in case alone: ED is prehashed, Ed is not.
  if (alg == "ED") {
    crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (crypto_sign_verify_detached(bytes(detached), bytes(message), message.size(), key.key.data()) != 0)
    return bad_signature("更新包和它的签名对不上");

  // The second signature covers the first one followed by the comment without its prefix, so a
  // comment cannot be moved over from another signature.
  std::string signed_comment(detached);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) != 0)
    return bad_signature("更新包签名里的可信注释对不上");
  return {};
}

Result<std::string> verify_with_comment(std::string_view data, std::string_view signature, const PublicKey& key) {
  TOVIX_TRY(verify(data, signature, key));
  // verify has already shown that this decodes and has at least four lines, so neither is tested
  // again.
  auto file = base64::decode(signature);
  auto lines = lines_of(*file);
  return std::string(lines[2].substr(kTrusted.size()));
}

}  // namespace tovix::update::minisign
