#pragma once
#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace ombrino::status {

inline QString text(const std::string& s) { return QString::fromStdString(s); }

// The error-to-text rule: a KobaluneError's user message, else the command's fallback.
QString errorText(std::exception_ptr error, const char* fallback);
// The same for a command that stores the session but saves no screenshot (a removal, an
// archive): a storage failure says so in those words.
QString sessionErrorText(std::exception_ptr error, const char* fallback);

// What failed, for a log line: the exception's own text.
std::string reason(std::exception_ptr error);
// "1 page", "2 pages".
QString pages(int64_t count);

// The last path component, as folders are named to the user.
QString folderName(const std::filesystem::path& folder);

} // namespace ombrino::status
