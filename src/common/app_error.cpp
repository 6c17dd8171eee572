/*
 * Composes the full text once, when the error is made, from a prefix chosen by kind and the cause,
 * so that text() and what() only hand out stored strings.
 */
#include "common/app_error.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace kavel {

namespace {

const char* prefix_of(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Db: return "database error: ";
    case AppError::Kind::Io: return "io error: ";
    case AppError::Kind::Other: return "";
  }
  // Reached only with a value outside the enum.
  return "";
}

}  // namespace

// Members are initialised in the order of their declaration, so text_ must read cause_: the
// parameter has already been moved from.
AppError::AppError(Kind kind, std::string cause)
    : kind_(kind), cause_(std::move(cause)), text_(prefix_of(kind) + cause_) {}

AppError AppError::db(std::string cause) { return AppError(Kind::Db, std::move(cause)); }
AppError AppError::io(int error_number) { return AppError(Kind::Io, os_error_text(error_number)); }
AppError AppError::io_text(std::string description) {
  return AppError(Kind::Io, std::move(description));
}
AppError AppError::other(std::string message) { return AppError(Kind::Other, std::move(message)); }

std::string AppError::debug() const {
  const char* name = kind_ == Kind::Db ? "Db" : kind_ == Kind::Io ? "Io" : "Other";
  // Dumping the cause as JSON adds the quotes and escapes, so a line feed in it shows as \n and
  // the result stays on one line.
  return std::string(name) + "(" + nlohmann::json(cause_).dump() + ")";
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace kavel
