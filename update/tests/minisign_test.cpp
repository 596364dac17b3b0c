/*
 * Runs `parse_public_key` and `verify` against files made by the real minisign tool, so the
 * reading side is tested on another program's output. The suite setup writes one package and three
 * signatures into a shared folder; the tests only read from it and change copies in memory.
 * Settings and signatures reach the code under test as Base64 of a whole file, comment lines
 * included. The line helpers rebuild a signature or key file with one line altered, which lets a
 * case break a single part and leave the rest valid.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/base64.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::update::minisign {
namespace {

// Two key pairs and a package signed both ways by Debian's minisign, made
// once for the suite in a fresh folder.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir("tovix-minisign");
    // `-W` makes keys without a password, so neither this step nor the signing below stops at a
    // prompt.
    for (const char* name : {"a", "b"}) {
      run("-G -W -p " + path(std::string(name) + ".pub") + " -s " + path(std::string(name) + ".sec"));
    }
    // The NUL is pushed separately because a string built from a literal ends at its first NUL.
    // The package is 20 + 1 + 3000 bytes, so code that treated it as C text would lose nearly all
    // of it.
    std::string package = "PK\x03\x04 a small package";
    package.push_back('\0');
    package += std::string(3000, 'x');
    dir_->write("pkg.zip", package);
    run("-S -s " + path("a.sec") + " -m " + path("pkg.zip") + " -x " + path("hashed.minisig") +
        " -t 'tovix 1.0.10 build 2026112402'");
    run("-S -l -s " + path("a.sec") + " -m " + path("pkg.zip") + " -x " + path("legacy.minisig"));
    run("-S -s " + path("b.sec") + " -m " + path("pkg.zip") + " -x " + path("other.minisig"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const std::string& name) { return "'" + (dir_->path / name).string() + "'"; }
  // Returns void because ASSERT_EQ needs that. A failure leaves `run` alone; the caller goes on to
  // its next command. Only standard output is dropped, so minisign's own error text stays visible.
  static void run(const std::string& args) {
    std::string command = std::string(TOVIX_MINISIGN) + " " + args + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static std::string read(const std::string& name) { return dir_->read(name); }
  static std::string key_setting(const std::string& name) { return base64::encode(read(name + ".pub")); }

  static testing::TempDir* dir_;
};
testing::TempDir* Minisign::dir_ = nullptr;

std::size_t line_start(const std::string& file, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return start;
}
std::string line_of(const std::string& file, std::size_t index) {
  auto start = line_start(file, index);
  return file.substr(start, file.find('\n', start) - start);
}
// Replaces the line `index` of a key or signature file (each line ends in "\n").
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  auto start = line_start(file, index);
  // The tail starts at the old line's "\n", so `line` is passed without one.
  return file.substr(0, start) + line + file.substr(file.find('\n', start));
}
// Flips bits of the Base64 payload of line `index` at byte `at`.
std::string flip_in_line(const std::string& file, std::size_t index, std::size_t at, char mask = 0x01) {
  auto raw = *base64::decode(line_of(file, index));
  raw[at] ^= mask;
  return with_line(file, index, base64::encode(raw));
}

TEST_F(Minisign, AcceptsBothFormsFromTheRightKey) {
  auto key = parse_public_key(key_setting("a"));
  ASSERT_TRUE(key) << key.error().message;
  for (const char* sig : {"hashed.minisig", "legacy.minisig"}) {
    auto ok = verify(read("pkg.zip"), base64::encode(read(sig)), *key);
    // The message is evaluated only when the expectation fails, so `error()` is not called on a
    // success.
    EXPECT_TRUE(ok) << sig << ": " << ok.error().message;
  }
}

TEST_F(Minisign, RefusesEveryTampering) {
  auto key = parse_public_key(key_setting("a"));
  ASSERT_TRUE(key);
  struct Case {
    const char* what;
    std::function<void(std::string& package, std::string& sig_file)> tamper;
  };
  const Case cases[] = {
      {"another key's signature", [](std::string&, std::string& s) { s = read("other.minisig"); }},
      {"a flipped package byte, prehashed", [](std::string& p, std::string&) { p[10] ^= 0x20; }},
      {"a flipped package byte, legacy",
       [](std::string& p, std::string& s) {
         s = read("legacy.minisig");
         p[p.size() - 1] ^= 0x01;
       }},
      {"a byte added to the package", [](std::string& p, std::string&) { p.push_back('x'); }},
      {"an edited trusted comment",
       [](std::string&, std::string& s) { s = with_line(s, 2, "trusted comment: tovix 9.9.9 build 2026112499"); }},
      {"a flipped signature byte", [](std::string&, std::string& s) { s = flip_in_line(s, 1, 40); }},
      {"a flipped global signature byte", [](std::string&, std::string& s) { s = flip_in_line(s, 3, 5); }},
      {"a key id changed to another", [](std::string&, std::string& s) { s = flip_in_line(s, 1, 3); }},
      {"the algorithm switched to legacy", [](std::string&, std::string& s) { s = flip_in_line(s, 1, 1, 0x20); }},
      {"an unknown algorithm",
       [](std::string&, std::string& s) {
         auto raw = *base64::decode(line_of(s, 1));
         raw[0] = 'X';
         s = with_line(s, 1, base64::encode(raw));
       }},
      {"the global signature from the legacy file",
       [](std::string&, std::string& s) { s = with_line(s, 3, line_of(read("legacy.minisig"), 3)); }},
      {"no trusted comment line", [](std::string&, std::string& s) { s = s.substr(0, s.find("trusted comment: t")); }},
      {"a short signature", [](std::string&, std::string& s) { s = with_line(s, 1, line_of(s, 1).substr(0, 60)); }},
      {"an empty signature file", [](std::string&, std::string& s) { s.clear(); }},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so one tampering can't carry over into the next.
    std::string package = read("pkg.zip");
    std::string sig_file = read("hashed.minisig");
    c.tamper(package, sig_file);
    auto result = verify(package, base64::encode(sig_file), *key);
    EXPECT_FALSE(result) << c.what;
    if (!result) {
      // Malformed files and failed checks share one code; callers can't tell them apart by it.
      EXPECT_EQ(result.error().code, "signature") << c.what;
    }
  }
  EXPECT_FALSE(verify(read("pkg.zip"), "not base64!", *key));
}

TEST_F(Minisign, AKeyIsNotTrustedForItsIdAlone) {
  // b's key wearing a's id: the id check passes, the signature must not.
  auto a = *parse_public_key(key_setting("a"));
  auto forged = *parse_public_key(key_setting("b"));
  forged.key_id = a.key_id;
  EXPECT_FALSE(verify(read("pkg.zip"), base64::encode(read("hashed.minisig")), forged));
}

TEST_F(Minisign, KeySettingsThatAreRefused) {
  const std::string good = read("a.pub");
  // The 40 characters kept in the third setting decode to 30 bytes, short of the 42 in a key. The
  // fourth has the full 42 bytes, so its algorithm tag is what gets it refused.
  const std::string cases[] = {
      "",
      base64::encode(line_of(good, 1)),                                                 // the key line without its file
      base64::encode(with_line(good, 1, line_of(good, 1).substr(0, 40))),               // cut short
      base64::encode(with_line(good, 1, base64::encode("Xx" + std::string(40, 'k')))),  // not Ed25519
      "@@@@",
  };
  for (const auto& setting : cases) {
    auto key = parse_public_key(setting);
    EXPECT_FALSE(key) << setting;
  }
  EXPECT_EQ(parse_public_key("").error().code, "no_key");
  // A public key file of about 113 bytes gives 38 groups of 4 characters, 152 in all.
  EXPECT_EQ(key_setting("a").size(), 152u);
  EXPECT_TRUE(parse_public_key(key_setting("a")));
}

}  // namespace
}  // namespace tovix::update::minisign
