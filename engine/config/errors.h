// Error kinds of configuration parsing. Their names reach diagnostics and log
// lines as "error.<Name>", so they are part of the interface.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace halvane::config {

#define HALVANE_CONFIG_ERRORS(X)                                                        \
  X(InvalidField) X(ValueRequired) X(InvalidValue) X(OutOfMemory) X(InvalidFormat)      \
  X(InvalidCharacter) X(Overflow) X(UnclosedQuote) X(UnfinishedEscape) X(IllegalEscape) \
  X(InvalidString) X(Utf8CannotEncodeSurrogateHalf) X(MissingUnit) X(TooManyArguments) \
  X(NotImplemented) X(InvalidAction)

enum class Err : uint8_t {
  None = 0,
#define HALVANE_CONFIG_ERR_ENUM(name) name,
  HALVANE_CONFIG_ERRORS(HALVANE_CONFIG_ERR_ENUM)
#undef HALVANE_CONFIG_ERR_ENUM
};

// "InvalidValue" for Err::InvalidValue; "None" for no error.
const char* err_name(Err err);
std::ostream& operator<<(std::ostream& os, Err err);

}  // namespace halvane::config
