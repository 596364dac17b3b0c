// The temporary folder the suites share: what it makes, what it removes, and
// who owns it after a move.
#include "test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tovix::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsAFreshPrivateFolderNamedByItsPrefix) {
  TempDir a("tovix-support"), b("tovix-support");
  EXPECT_NE(a.path, b.path);
  for (const TempDir* d : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(d->path));
    EXPECT_TRUE(fs::is_empty(d->path));
    // Equal to its canonical form: the path holds no symlink, even if the system's temporary
    // folder is reached through one.
    EXPECT_EQ(d->path, fs::canonical(d->path));
    EXPECT_TRUE(d->path.filename().string().starts_with("tovix-support-")) << d->path;
    EXPECT_EQ(fs::status(d->path).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST(TempDir, WritesReadsAndTellsWhatExists) {
  TempDir d;
  // The length 3 keeps the zero byte; without it the string would end after "x".
  fs::path file = d.write("a/b/c.txt", std::string("x\0y", 3));
  EXPECT_EQ(file, d.path / "a/b/c.txt");
  EXPECT_EQ(d.read("a/b/c.txt"), std::string("x\0y", 3));
  EXPECT_TRUE(d.exists("a/b"));
  // Seven bytes replace the earlier three; appending would read back ten.
  d.write("a/b/c.txt", "shorter");
  EXPECT_EQ(d.read("a/b/c.txt"), "shorter");
  // A missing file reads as empty, so only exists tells the two apart.
  EXPECT_EQ(d.read("missing.txt"), "");
  EXPECT_FALSE(d.exists("missing.txt"));
  // A file where a folder should be: nothing can be written below it.
  EXPECT_THROW(d.write("a/b/c.txt/d", "x"), std::runtime_error);
}

TEST(TempDir, GoesWithEverythingInItEvenWithoutPermissions) {
  // Copied out because the path is needed after d is gone.
  fs::path where;
  {
    TempDir d;
    where = d.path;
    d.write("locked/inner/deep.txt", "x");
    d.write("read-only.txt", "x");
    // Cleanup that followed this link would leave the test folder and reach the root.
    fs::create_symlink("/", d.path / "root-link");
    fs::permissions(d.path / "read-only.txt", fs::perms::owner_read);
    // Rights go from the inside out: once "locked" has none, an ordinary user can no longer reach
    // "inner" to change it.
    fs::permissions(d.path / "locked/inner", fs::perms::none);
    fs::permissions(d.path / "locked", fs::perms::none);
    // Without the write right on the top folder its entries cannot be unlinked, so the destructor
    // has to restore that one too.
    fs::permissions(d.path, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(where));
  EXPECT_TRUE(fs::exists("/")) << "the link is removed, not followed";
}

TEST(TempDir, AMoveHandsTheFolderOn) {
  TempDir first;
  fs::path made = first.write("f.txt", "x");
  {
    TempDir second(std::move(first));
    EXPECT_TRUE(first.path.empty());
    EXPECT_EQ(second.read("f.txt"), "x");
    TempDir third;
    fs::path replaced = third.path;
    // The folder made by first now belongs to third, and the one third made is removed during the
    // assignment, not at the end of the block.
    third = std::move(second);
    EXPECT_FALSE(fs::exists(replaced)) << "the folder it held goes";
    EXPECT_TRUE(fs::exists(made));
  }
  // Only third still held a path when the block ended, so its destructor removed the folder;
  // second's had nothing to do.
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace tovix::testing
