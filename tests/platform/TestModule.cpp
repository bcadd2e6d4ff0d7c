// The module LoadableModuleTest opens.
#include <string_view>

namespace {
// The program passes its own level values through Write, so these enumerators must keep the same
// order as its level type.
enum class Level { debug, info, error, fault }; // laid out as the program's LogLevel
using Write = void (*)(std::string_view, Level, std::string_view);
Write forwardedTo = nullptr;
} // namespace

struct TestModuleTable {
  int (*answer)();
  void (*logTo)(Write write);
  bool (*logsForwarded)();
};

// extern "C" and default visibility keep the symbol findable by this plain name. The
// function-local static table gives every call the same address.
extern "C" __attribute__((visibility("default"))) const TestModuleTable* ombrino_test_module() {
  static const TestModuleTable table{[] { return 42; }, [](Write write) { forwardedTo = write; },
                                     [] { return forwardedTo != nullptr; }};
  return &table;
}
