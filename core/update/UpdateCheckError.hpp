#pragma once
#include <exception>
#include <string>

namespace ombrino {

// The updater's failures. They carry no user text: the checker picks the status
// message from the kind.
class UpdateCheckError : public std::exception {
public:
  enum class Kind { httpStatus, processFailed, signatureInvalid, checksumMismatch, invalidPayload };

  static UpdateCheckError httpStatus(int code);
  static UpdateCheckError processFailed(std::string text);
  static UpdateCheckError signatureInvalid(std::string text);
  static UpdateCheckError checksumMismatch();
  static UpdateCheckError invalidPayload();

  Kind kind() const { return kind_; }
  int statusCode() const { return statusCode_; }
  // The text of processFailed and signatureInvalid.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return description_.c_str(); }

private:
  UpdateCheckError(Kind kind, int statusCode, std::string text);

  Kind kind_;
  int statusCode_ = 0;
  std::string text_;
  std::string description_;
};

} // namespace ombrino
