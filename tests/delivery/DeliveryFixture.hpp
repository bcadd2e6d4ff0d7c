/*
 * Gives each delivery test a fresh home inside a temporary directory, a LinuxFileSystem whose only
 * environment is that home, an in-memory defaults store and a capturing log.
 */
#pragma once
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/FakeDefaultsStore.hpp"
#include "tests/support/TempDir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace ombrino::test {

// A private home folder on disk, a real file system rooted there and settings in memory.
class DeliveryFixture : public testing::Test {
protected:
  // The environment lookup answers only HOME, with this fixture's home. Every other name, XDG
  // variables included, reads as unset.
  DeliveryFixture()
      : home(dir / "home"), fileSystem([this](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "HOME") return home.string();
          return std::nullopt;
        }) {
    std::filesystem::create_directories(home);
  }

  // Creates the folder and any missing parents below home, so tests can ask for a nested path in
  // one call.
  std::filesystem::path folder(const std::filesystem::path& relative) {
    auto path = home / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path syncRoot(const std::string& name) { return folder("Library/CloudStorage/" + name); }

  // Members are built in declaration order, and home is built from dir, so dir must stay declared
  // first.
  TempDir dir;
  std::filesystem::path home;
  LinuxFileSystem fileSystem;
  FakeDefaultsStore defaults;
  CapturingLog log;
};

} // namespace ombrino::test
