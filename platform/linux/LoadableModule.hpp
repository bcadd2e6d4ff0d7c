#pragma once
#include "core/ports/Log.hpp"

#include <functional>
#include <string>

namespace ombrino {

// Opens a module that ships beside the running executable, the first time it is asked
// for, and keeps it open. This is how qpdf and the updater's network, crypto and
// archive libraries stay off the program's start path.
//
// Thread-safe. Throws std::runtime_error that names the file and the loader's reason
// when the module is missing, broken, or lacks the symbol.
void* moduleSymbol(const std::string& moduleFile, const char* symbol);

// The table a module file's first successful opening found, kept from then on; open
// runs only until one succeeds. Thread-safe.
const void* keptTable(const std::string& moduleFile, const std::function<const void*()>& open);

// A module's table of entry points: `symbol` names an extern "C" function that returns a
// pointer to a static T. The one way the program opens a module: the first opening sends
// the module's log lines to this program's sink (T::logTo) and keeps the table.
template <class T>
const T& moduleTable(const std::string& moduleFile, const char* symbol) {
  using Entry = const T* (*)();
  return *static_cast<const T*>(keptTable(moduleFile, [&]() -> const void* {
    const T* table = reinterpret_cast<Entry>(moduleSymbol(moduleFile, symbol))();
    table->logTo(&Log::write);
    return table;
  }));
}

} // namespace ombrino
