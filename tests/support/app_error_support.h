#pragma once
// Catching the AppError a command throws, for tests of commands.

#include <gtest/gtest.h>

#include <string>

#include "common/app_error.h"

namespace dovrin_test {

// The AppError that `call` throws; a test failure (and an "other" error
// saying so) when it returns normally.
template <class Call>
kavel::AppError thrown_error(Call&& call) {
  try {
    call();
  } catch (const kavel::AppError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return kavel::AppError::other("no error");
}

// The text of the AppError that `call` throws, "" when it returns normally.
template <class Call>
std::string error_text(Call&& call) {
  try {
    call();
  } catch (const kavel::AppError& e) {
    return e.text();
  }
  return "";
}

}  // namespace dovrin_test
