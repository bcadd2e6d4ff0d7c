/*
 * Tests moduleTable and moduleSymbol with the test module built beside the program. The table is
 * fetched by its entry symbol, called through, and fetched again to show the same object comes
 * back. failureOf turns a failed lookup into its message, so a missing file and a missing symbol
 * can each be checked by their wording.
 */
#include "platform/linux/LoadableModule.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace ombrino;

// The module returns its own separately declared struct of this name, and its pointer is used as
// this type. The three fields must match it in order and type.
struct TestModuleTable {
  int (*answer)();
  void (*logTo)(Log::Write write);
  bool (*logsForwarded)();
};

namespace {

// Returns the runtime_error message from moduleSymbol, or "loaded" when the lookup succeeded.
std::string failureOf(const std::string& file, const char* symbol) {
  try {
    moduleSymbol(file, symbol);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "loaded";
}

} // namespace

TEST(LoadableModule, OpensTheModuleBesideTheProgramOnceAndSaysWhyOneDoesNotLoad) {
  const auto& table = moduleTable<TestModuleTable>("ombrino-test-module.so", "ombrino_test_module");
  EXPECT_EQ(table.answer(), 42);
  EXPECT_TRUE(table.logsForwarded()); // the module's lines reach this program's sink
  // The second call returns the same address, so the module is opened and its table fetched only
  // once.
  EXPECT_EQ(&moduleTable<TestModuleTable>("ombrino-test-module.so", "ombrino_test_module"), &table);

  auto missing = failureOf("ombrino-no-such-module.so", "ombrino_test_module");
  // The message starts with "could not load /", which shows the file name was made into an
  // absolute path.
  EXPECT_EQ(missing.rfind("could not load /", 0), 0u) << missing;
  EXPECT_NE(missing.find("ombrino-no-such-module.so: "), std::string::npos) << missing;
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;

  auto noSymbol = failureOf("ombrino-test-module.so", "ombrino_no_such_entry");
  EXPECT_NE(noSymbol.find("ombrino_no_such_entry"), std::string::npos) << noSymbol;
}
