#pragma once
// The field table of a record without its JSON writer (db/record_table.h),
// for headers that declare records: they need no JSON library.

#include <string_view>
#include <tuple>

namespace kavel {

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member};
}

// Specialised per record: `name` (as refusals name it) and `fields`.
template <class T>
struct RecordInfo;

template <class T>
concept Record = requires {
  RecordInfo<T>::fields;
};

#define KAVEL_RECORD(Type, ...)                                  \
  template <>                                                    \
  struct RecordInfo<Type> {                                      \
    using R = Type;                                              \
    static constexpr std::string_view name = #Type;              \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  }

}  // namespace kavel
