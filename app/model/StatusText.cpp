/*
 * Helpers that turn exceptions, page counts and folders into the texts shown to the user or
 * logged.
 */
#include "app/model/StatusText.hpp"

#include "core/base/KobaluneError.hpp"

namespace ombrino::status {

QString errorText(std::exception_ptr error, const char* fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const KobaluneError& e) {
    // An empty description falls through to the fallback.
    if (!e.errorDescription().empty()) return text(e.errorDescription());
  } catch (...) { // not ours: the command's own words say it better
  }
  return QString::fromUtf8(fallback);
}

QString sessionErrorText(std::exception_ptr error, const char* fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const KobaluneError& e) {
    // Only spoolWriteFailed gets its own wording; any other error goes through errorText.
    if (e.kind() == KobaluneError::Kind::spoolWriteFailed)
      return text("The session could not be stored. " + e.underlying());
  } catch (...) {}
  return errorText(error, fallback);
}

std::string reason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// 1 gives "1 page", while 0 and 2 give "0 pages" and "2 pages".
QString pages(int64_t count) { return QString::number(count) + (count == 1 ? " page" : " pages"); }

QString folderName(const std::filesystem::path& folder) {
  auto name = folder.filename();
  // For "/a/b/" the filename is empty, so "b" is used; when that is empty too, the whole path is
  // shown.
  if (name.empty()) name = folder.parent_path().filename(); // "/a/b/"
  return text(name.empty() ? folder.string() : name.string());
}

} // namespace ombrino::status
