#include "platform/linux/LoadableModule.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ombrino {
namespace {

std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

} // namespace

void* moduleSymbol(const std::string& moduleFile, const char* symbol) {
  static std::mutex lock;
  static std::map<std::string, void*> handles; // never closed: their code may still be running
  std::lock_guard guard(lock);

  void*& handle = handles[moduleFile];
  std::string where = moduleFile;
  if (!handle) {
    // Only beside the executable: never a search path the environment could redirect.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("could not load " + moduleFile + ": cannot find this program: " + ec.message());
    where = (self.parent_path() / moduleFile).string();
    handle = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error("could not load " + where + ": " + loaderReason());
  }
  ::dlerror();
  void* address = ::dlsym(handle, symbol);
  if (!address) throw std::runtime_error("could not load " + where + ": " + loaderReason());
  return address;
}

const void* keptTable(const std::string& moduleFile, const std::function<const void*()>& open) {
  static std::mutex lock;
  static std::map<std::string, const void*> tables;
  std::lock_guard guard(lock);
  const void*& table = tables[moduleFile];
  if (!table) table = open(); // a failed opening throws and leaves none kept
  return table;
}

} // namespace ombrino
