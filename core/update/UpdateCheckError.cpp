/*
 * Builds the updater's exceptions through named factories, each of which fixes the kind and
 * decides whether a status code or a text is carried. The constructor composes the what() text
 * once from these values.
 */
#include "core/update/UpdateCheckError.hpp"

namespace ombrino {

UpdateCheckError::UpdateCheckError(Kind kind, int statusCode, std::string text)
    : kind_(kind), statusCode_(statusCode), text_(std::move(text)) {
  // description_ lives inside the object, so what() returns a pointer that stays valid as long as
  // the exception does; httpStatus(404) reads "HTTP status 404".
  switch (kind_) {
  case Kind::httpStatus: description_ = "HTTP status " + std::to_string(statusCode_); break;
  case Kind::processFailed: description_ = text_; break;
  case Kind::signatureInvalid: description_ = "signature check failed: " + text_; break;
  case Kind::checksumMismatch: description_ = "checksum mismatch"; break;
  case Kind::invalidPayload: description_ = "the archive holds no usable application bundle"; break;
  }
}

UpdateCheckError UpdateCheckError::httpStatus(int code) { return {Kind::httpStatus, code, {}}; }
UpdateCheckError UpdateCheckError::processFailed(std::string text) { return {Kind::processFailed, 0, std::move(text)}; }
UpdateCheckError UpdateCheckError::signatureInvalid(std::string text) {
  return {Kind::signatureInvalid, 0, std::move(text)};
}
UpdateCheckError UpdateCheckError::checksumMismatch() { return {Kind::checksumMismatch, 0, {}}; }
UpdateCheckError UpdateCheckError::invalidPayload() { return {Kind::invalidPayload, 0, {}}; }

} // namespace ombrino
