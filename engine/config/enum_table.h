// Enumerations and packed flag sets written with their dashed names, each
// from one list of (identifier, name) pairs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvane::config {

// Names of an enumeration's values in declared order; specialised per enum.
template <typename E>
struct EnumNames;

// EnumNames is only declared in its general form, so the test holds just for enumerations that
// have a specialisation with names.
template <typename E>
concept ConfigEnum = requires { EnumNames<E>::names; };

// Compares names exactly, including case, and turns the matching index into the value. This relies
// on enumerators that count up from 0 without gaps, in the order of the names.
template <ConfigEnum E>
std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == name) return E(i);
  return std::nullopt;
}

template <ConfigEnum E>
std::string_view enum_name(E value) {
  // There is no range check, so the value must be a declared enumerator.
  return EnumNames<E>::names[size_t(value)];
}

#define HALVANE_ENUM_ID(id, name) id,
#define HALVANE_ENUM_NAME(id, name) std::string_view(name),
// LIST is a macro that applies its argument to each (id, name) pair. Expanding it twice keeps
// values and names in step. It must not be empty, as std::array deduces its type from the entries.
#define HALVANE_DEFINE_ENUM(Type, Storage, LIST)                                          \
  enum class Type : Storage { LIST(HALVANE_ENUM_ID) };                                    \
  template <>                                                                             \
  struct EnumNames<Type> {                                                                \
    static constexpr std::array names{LIST(HALVANE_ENUM_NAME)};                           \
  };

// A packed flag set: one byte, bit 0 first, with its own starting value.
template <typename F>
struct FlagNames;

// A separate trait from EnumNames lets templates tell flag sets from enumerations.
template <typename F>
concept ConfigFlags = requires { FlagNames<F>::names; };

// Enumerators are bit positions, not masks: has() turns position 2 into 1 << 2 = 4. The single
// byte leaves room for eight flags.
#define HALVANE_DEFINE_FLAGS(Type, LIST, DEFAULT_BITS)                                    \
  struct Type {                                                                           \
    enum Bit : uint8_t { LIST(HALVANE_ENUM_ID) };                                         \
    static constexpr uint8_t kDefault = DEFAULT_BITS;                                     \
    uint8_t bits = kDefault;                                                              \
    bool has(Bit bit) const { return bits & (1u << bit); }                                \
    bool operator==(const Type&) const = default;                                         \
  };                                                                                      \
  template <>                                                                             \
  struct FlagNames<Type> {                                                                \
    static constexpr std::array names{LIST(HALVANE_ENUM_NAME)};                           \
  };

}  // namespace halvane::config
