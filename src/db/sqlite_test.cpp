/*
 * Runs the SQLite layer against a real database file in a temporary directory. Each test starts
 * from one row holding an integer, a text, a real, a blob and a NULL, and compares whole error
 * messages, so a change of wording in the layer shows up here.
 */
#include "db/sqlite.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavel::sqlite {
namespace {

// Only AppError is caught; another exception type escapes and fails the test.
std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const AppError& e) {
    return e.text();
  }
  return "(no error)";
}

class SqliteTest : public ::testing::Test {
 protected:
  // Declared before conn, so the directory exists when the database is opened and is removed after
  // the connection closes.
  dovrin_test::TempDir tmp;
  Connection conn = Connection::open(tmp / "t.sqlite3");
  void SetUp() override {
    conn.exec("CREATE TABLE t (i INTEGER, s TEXT, r REAL, b BLOB, n INTEGER);"
              "INSERT INTO t VALUES (70000, 'text', 1.5, x'0001', NULL);");
  }
};

TEST_F(SqliteTest, ReadersCheckTypesAndRanges) {
  auto row = conn.prepare("SELECT i, s, r, b, n FROM t");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.get_i64(0), 70000);
  EXPECT_EQ(row.get_text(1), "text");
  EXPECT_EQ(row.get_opt_i64(4), std::nullopt);
  EXPECT_EQ(row.get_blob(3), (std::vector<uint8_t>{0, 1}));
  // 70000 fits an int64_t but is above 65535, the largest uint16_t. A failed read leaves the row
  // usable for the next ones.
  EXPECT_EQ(error_of([&] { row.get_u16(0); }), "database error: Integer 70000 out of range at index 0");
  EXPECT_EQ(error_of([&] { row.get_text(0); }),
            "database error: Invalid column type Integer at index: 0, name: i");
  EXPECT_EQ(error_of([&] { row.get_i64(2); }),
            "database error: Invalid column type Real at index: 2, name: r");
  EXPECT_EQ(error_of([&] { row.get_text(4); }),
            "database error: Invalid column type Null at index: 4, name: n");
}

TEST_F(SqliteTest, FailedStatementCarriesSqlitesMessage) {
  EXPECT_EQ(error_of([&] { conn.exec("SELECT * FROM missing"); }),
            "database error: no such table: missing");
  conn.exec("CREATE TABLE u (x TEXT UNIQUE); INSERT INTO u VALUES ('a');");
  EXPECT_EQ(error_of([&] { conn.prepare("INSERT INTO u VALUES (?1)").bind_all("a").run(); }),
            "database error: UNIQUE constraint failed: u.x");
}

TEST_F(SqliteTest, ACachedStatementIsPreparedOnceAndHoldsNoReadOpenOnceDone) {
  conn.exec("INSERT INTO t (i) VALUES (2)");
  sqlite3_stmt* first = nullptr;
  for (int64_t wanted : {int64_t{2}, int64_t{70000}}) {
    // Each turn's borrow ends with the loop body, which resets the statement before the next turn
    // takes it and binds another value.
    auto query = conn.prepare_cached("SELECT i FROM t WHERE i = ?1");
    if (!first) first = query->raw();
    EXPECT_EQ(query->raw(), first) << "prepared again";
    query->bind_all(wanted);
    ASSERT_TRUE(query->step());
    EXPECT_EQ(query->get_i64(0), wanted);
  }
  {
    // Left after its first row of two.
    auto unfinished = conn.prepare_cached("SELECT i FROM t");
    ASSERT_TRUE(unfinished->step());
  }
  Connection other = Connection::open(tmp / "t.sqlite3");
  // A read still open on conn would hold up this write or leave conn looking at its older
  // snapshot.
  other.exec("UPDATE t SET i = 3 WHERE i = 2");
  auto now = conn.prepare("SELECT count(*) FROM t WHERE i = 3");
  ASSERT_TRUE(now.step());
  EXPECT_EQ(now.get_i64(0), 1) << "a read begun by the unfinished query was still open";
}

TEST_F(SqliteTest, TransactionRollsBackOnFailure) {
  EXPECT_THROW(transaction(conn,
                           [&] {
                             conn.exec("INSERT INTO t (i) VALUES (1)");
                             throw AppError::other("stop");
                           }),
               AppError);
  EXPECT_FALSE(conn.in_transaction());
  auto count = conn.prepare("SELECT count(*) FROM t");
  count.step();
  // Only the row from SetUp is left.
  EXPECT_EQ(count.get_i64(0), 1);
  const int64_t id = transaction(conn, [&] {
    conn.exec("INSERT INTO t (i) VALUES (2)");
    return conn.last_insert_rowid();
  });
  // The row from SetUp has rowid 1. The rolled-back insert gave its rowid 2 back, so the committed
  // one receives it; this also covers the branch of transaction that returns a value.
  EXPECT_EQ(id, 2);
}

}  // namespace
}  // namespace kavel::sqlite
