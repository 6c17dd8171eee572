#pragma once
// The one error type of the application side. Commands throw it; the
// dispatcher turns it into the text the page receives.

#include <exception>
#include <string>

namespace kavel {

class AppError : public std::exception {
 public:
  enum class Kind { Db, Io, Other };

  // A failure of the SQLite layer: SQLite's message or a data-access text.
  static AppError db(std::string cause);
  // An operating-system failure identified by its error number.
  static AppError io(int error_number);
  // An input/output failure described by text only (no error number).
  static AppError io_text(std::string description);
  // Every other failure: the message reaches the page unchanged.
  static AppError other(std::string message);

  Kind kind() const { return kind_; }
  // The payload: SQLite's or the OS's text for Db and Io, the message for Other.
  const std::string& cause() const { return cause_; }
  // The text the page receives.
  const std::string& text() const { return text_; }
  // "Db(...)", "Io(...)", "Other(...)".
  std::string debug() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  AppError(Kind kind, std::string cause);
  Kind kind_;
  std::string cause_;
  std::string text_;
};

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace kavel
