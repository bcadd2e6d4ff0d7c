#pragma once
#include <string>

namespace ombrino {

// Opens a module that ships beside the running executable, the first time it is asked
// for, and keeps it open. This is how qpdf and the updater's network, crypto and
// archive libraries stay off the program's start path.
//
// Thread-safe. Throws std::runtime_error that names the file and the loader's reason
// when the module is missing, broken, or lacks the symbol.
void* moduleSymbol(const std::string& moduleFile, const char* symbol);

// A module's table of entry points: `symbol` names an extern "C" function that
// returns a pointer to a static T.
template <class T>
const T& moduleTable(const std::string& moduleFile, const char* symbol) {
  using Entry = const T* (*)();
  return *reinterpret_cast<Entry>(moduleSymbol(moduleFile, symbol))();
}

} // namespace ombrino
