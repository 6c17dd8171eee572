#pragma once
// Test fixture: a real catalogue database in a temporary folder, plus the
// sqlite3 program for looking at it from outside.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/records.h"
#include "test_support.h"

namespace kavel {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : db_ptr(init_db(tmp / "data")), db(*db_ptr) {}

  std::filesystem::path db_file() const { return tmp / "data" / kDatabaseFileName; }

  // Runs SQL on our own connection (for fixtures).
  void exec(const std::string& sql) { db.lock()->exec(sql); }

  // Output of the sqlite3 program, "|" between columns, one line per row.
  std::string sqlite3(const std::string& sql) {
    auto result = dovrin_test::run_program({"sqlite3", db_file().string(), sql});
    EXPECT_EQ(result.exit_code, 0) << sql;
    return result.output;
  }

  // The message of the AppError that `body` throws, or "no error".
  template <class F>
  static std::string error_of(F&& body) {
    try {
      body();
    } catch (const AppError& e) {
      return e.text();
    }
    return "no error";
  }

  template <class T>
  static std::string json_of(const T& value) {
    return nlohmann::ordered_json(value).dump();
  }

  dovrin_test::TempDir tmp;
  std::unique_ptr<Db> db_ptr;
  Db& db;
};

}  // namespace kavel
