// The module LoadableModuleTest opens.
struct TestModuleTable {
  int (*answer)();
};

extern "C" __attribute__((visibility("default"))) const TestModuleTable* ombrino_test_module() {
  static const TestModuleTable table{[] { return 42; }};
  return &table;
}
