/*
 * Tests RawFile's descriptor helpers. openForReading accepts only regular files, can refuse a
 * symlink as the last path component, and reports either errno or its own notRegularFile code.
 * readAll reads up to a limit, readAt reads at an offset, and writeAll reports errno.
 */
#include "core/base/RawFile.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/TempDir.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrino;
using namespace std::chrono_literals;
using RawFile::FinalLink;

TEST(RawFile, OpensOnlyRegularFilesAndNeverWaits) {
  test::TempDir dir;
  test::writeFile(dir / "file", "abc");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "file", dir / "link to file");
  std::filesystem::create_symlink(dir / "fifo", dir / "link to fifo");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling link");

  struct Case {
    std::filesystem::path path;
    FinalLink link;
    int error;
  };
  // Folders, FIFOs, devices and links to them all give notRegularFile, and a dangling link gives
  // ENOENT. refuse changes the answer only where the path is a link.
  const Case cases[] = {
      {dir / "file", FinalLink::follow, 0},
      {dir / "file", FinalLink::refuse, 0},
      {dir / "missing", FinalLink::follow, ENOENT},
      {dir / "folder", FinalLink::follow, RawFile::notRegularFile},
      {dir / "fifo", FinalLink::follow, RawFile::notRegularFile}, // a FIFO without a writer blocks a plain open
      {"/dev/null", FinalLink::follow, RawFile::notRegularFile},
      {dir / "link to file", FinalLink::follow, 0},
      {dir / "link to file", FinalLink::refuse, RawFile::notRegularFile},
      {dir / "link to fifo", FinalLink::follow, RawFile::notRegularFile},
      {dir / "dangling link", FinalLink::follow, ENOENT},
  };
  // Each case runs in a child, so one that blocks fails here instead of hanging the suite.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string() + (c.link == FinalLink::refuse ? " (refusing links)" : ""));
    // exitCodeWithin gives no value if the child runs past five seconds. Exit code 1 means the
    // open result was wrong and 2 means the content was wrong.
    const auto code = test::exitCodeWithin(5s, [&] {
      auto opened = RawFile::openForReading(c.path, c.link);
      // Success must come with a valid descriptor, and an error with none.
      if (opened.error != c.error || opened.descriptor.valid() != (c.error == 0)) return 1;
      std::string bytes;
      if (opened.descriptor.valid() &&
          (RawFile::readAll(opened.descriptor.get(), bytes, SIZE_MAX) != 0 || bytes != "abc"))
        return 2;
      return 0;
    });
    EXPECT_EQ(code, std::optional<int>(0));
  }
  EXPECT_EQ(RawFile::errorText(RawFile::notRegularFile), "not a regular file");
  EXPECT_EQ(RawFile::errorText(ENOENT), std::strerror(ENOENT));
}

TEST(RawFile, ReadsAreBoundedAndStopAtTheEnd) {
  test::TempDir dir;
  std::string content(300000, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two chunk sizes, so
  // a misplaced chunk shows up as wrong content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 % 251);
  test::writeFile(dir / "file", content);
  auto opened = RawFile::openForReading(dir / "file");
  ASSERT_TRUE(opened.descriptor.valid());
  const int fd = opened.descriptor.get();

  std::string bytes;
  // Each call reads again from the file's start and replaces bytes completely. The limits cover
  // zero, values below and across a 65536-byte boundary, exactly the size, and no bound.
  for (size_t limit : {size_t(0), size_t(100), size_t(65536), size_t(200001), content.size(), SIZE_MAX}) {
    SCOPED_TRACE(limit);
    ASSERT_EQ(RawFile::readAll(fd, bytes, limit), 0);
    EXPECT_EQ(bytes, content.substr(0, std::min(limit, content.size())));
  }

  char tail[10];
  // done starts at 99 to prove that readAt sets it: asking for 10 bytes from 4 before the end
  // gives no error and done = 4.
  size_t done = 99;
  EXPECT_EQ(RawFile::readAt(fd, content.size() - 4, tail, sizeof tail, done), 0);
  EXPECT_EQ(std::string(tail, done), content.substr(content.size() - 4));
  EXPECT_EQ(RawFile::writeAll(fd, "x", 1), EBADF); // opened for reading only
}
