#pragma once
// Kept to C++17: PdfDocument.cpp includes this and is compiled as C++17 under clang.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace ombrino::RawFile {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now: 0, or the errno of a failed close (the descriptor is gone either way).
  int close();

private:
  int fd_ = -1;
};

// The error of a path that names something other than a regular file (a FIFO, a socket,
// a device, a folder), given where the helpers otherwise give an errno.
constexpr int notRegularFile = -1;
// The system's text for an errno, or "not a regular file".
std::string errorText(int error);

enum class FinalLink { follow, refuse };

struct OpenFile {
  Descriptor descriptor;
  struct stat info {}; // of the open file
  int error = 0;       // set when the descriptor is not valid
};

// Opens a regular file for reading without ever waiting: the kind is checked before the
// open, the open does not block, and the kind is checked again on what was opened. With
// FinalLink::refuse a symbolic link as the last component counts as not a regular file.
OpenFile openForReading(const std::filesystem::path& file, FinalLink link = FinalLink::follow);

// Reads up to `count` bytes at `offset`, stopping early only at the end of the file;
// `done` says how many arrived. Returns 0 or the errno of a failed read.
int readAt(int fd, uint64_t offset, void* into, size_t count, size_t& done);
// The file's bytes from its start, at most `limit` of them. Returns 0 or an errno.
int readAll(int fd, std::string& bytes, size_t limit);

// A whole regular file, opened as openForReading does. Returns 0 or an error as there.
int readFile(const std::filesystem::path& file, std::string& bytes);

// Writes every byte, resuming after partial writes and signals. Returns 0 or the errno.
int writeAll(int fd, const void* data, size_t count);

} // namespace ombrino::RawFile
