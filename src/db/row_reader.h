#pragma once
// Maps a result row onto a record by position: column i fills the record's
// i-th field (db/record_fields.h), read with the store's type checks.

#include <type_traits>

#include "db/record_fields.h"
#include "db/sqlite.h"

namespace kavel {

template <class M>
M column_value(const sqlite::Statement& row, int column) {
  if constexpr (std::is_same_v<M, int64_t>) {
    return row.get_i64(column);
  } else if constexpr (std::is_same_v<M, std::optional<int64_t>>) {
    return row.get_opt_i64(column);
  } else if constexpr (std::is_same_v<M, uint16_t>) {
    return row.get_u16(column);
  } else if constexpr (std::is_same_v<M, bool>) {
    return row.get_bool(column);  // an INTEGER flag: any non-zero value is true
  } else if constexpr (std::is_same_v<M, std::string>) {
    return row.get_text(column);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    return row.get_opt_text(column);
  } else {
    static_assert(!sizeof(M), "no column reader for this field type");
  }
}

// Reads every field of T from columns first_column, first_column + 1, ...
template <Record T>
T read_row(const sqlite::Statement& row, int first_column = 0) {
  T record{};
  int column = first_column;
  std::apply(
      [&](const auto&... f) {
        ((record.*(f.member) =
              column_value<std::decay_t<decltype(record.*(f.member))>>(row, column++)),
         ...);
      },
      RecordInfo<T>::fields);
  return record;
}

// Runs a prepared query and maps every row with read_row<T>.
template <Record T>
std::vector<T> read_rows(sqlite::Statement& query) {
  std::vector<T> out;
  while (query.step()) out.push_back(read_row<T>(query));
  return out;
}

}  // namespace kavel
