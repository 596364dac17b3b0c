/*
 * Supplies a reduced std::unexpected and std::expected where the library does not announce its
 * own. An expected holds a value or an error, and callers test it before reading either side. The
 * general template keeps both in a variant whose index tells which is held; the void form needs
 * only an optional error. Two traits keep the templated constructor and comparison from treating
 * these wrappers as plain values.
 */
#pragma once
// Forced into every translation unit of the fuzz build (-include). clang++-14
// with libstdc++ 12 has no std::expected (libstdc++ gates it on C++20
// concepts that clang 14 lacks), so this supplies the part of it our code
// uses. The regular build (g++ 12) never sees this file.
#include <version>
#if __has_include(<expected>)
#include <expected>
#endif

#if !defined(__cpp_lib_expected)
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(const E& e) : e_(e) {}
  constexpr explicit unexpected(E&& e) : e_(std::move(e)) {}
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }
  friend constexpr bool operator==(const unexpected& a, const unexpected& b) { return a.e_ == b.e_; }

 private:
  E e_;
};
// Lets callers write unexpected(e) and have E deduced from the argument.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T>
struct is_unexpected_compat : false_type {};
template <class E>
struct is_unexpected_compat<unexpected<E>> : true_type {};

// Declared early because the trait below names expected before its definition.
template <class T, class E>
class expected;
template <class T>
struct is_expected_compat : false_type {};
template <class T, class E>
struct is_expected_compat<expected<T, E>> : true_type {};

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  // Alternatives are picked by index, not by type, so T and E may be the same type.
  constexpr expected() : v_(in_place_index<0>) {}
  // Without the two exclusions a T that can be built from anything would swallow another expected
  // or an unexpected as its value, and an error would turn into a success.
  template <class U = T, enable_if_t<is_constructible_v<T, U&&> && !is_expected_compat<remove_cvref_t<U>>::value &&
                                         !is_unexpected_compat<remove_cvref_t<U>>::value,
                                     int> = 0>
  constexpr expected(U&& u) : v_(in_place_index<0>, std::forward<U>(u)) {}
  // G may differ from E as long as E can be built from it, such as a string literal's pointer for
  // a string error.
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Reading the wrong side goes through std::get, which throws std::bad_variant_access.
  constexpr T& operator*() & { return std::get<0>(v_); }
  constexpr const T& operator*() const& { return std::get<0>(v_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() { return &std::get<0>(v_); }
  constexpr const T* operator->() const { return &std::get<0>(v_); }
  // The comma runs check() first, so a held error aborts the program before the value is touched.
  constexpr T& value() & { return check(), std::get<0>(v_); }
  constexpr const T& value() const& { return check(), std::get<0>(v_); }
  constexpr T&& value() && { return check(), std::get<0>(std::move(v_)); }
  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  constexpr E&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  constexpr T value_or(U&& u) const& {
    // The first star gives this object, the second its value.
    return has_value() ? **this : static_cast<T>(std::forward<U>(u));
  }
  template <class U>
  constexpr T value_or(U&& u) && {
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(u));
  }

  // Two results are equal only if both hold the same side and those contents are equal; a value
  // never equals an error.
  friend constexpr bool operator==(const expected& a, const expected& b) {
    if (a.has_value() != b.has_value()) return false;
    return a.has_value() ? *a == *b : a.error() == b.error();
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& u) {
    return !a.has_value() && a.error() == u.error();
  }
  // The exclusions leave comparisons with another expected or an unexpected to the overloads
  // above.
  template <class U, enable_if_t<!is_expected_compat<U>::value && !is_unexpected_compat<U>::value, int> = 0>
  friend constexpr bool operator==(const expected& a, const U& v) {
    return a.has_value() && *a == v;
  }

 private:
  // Returns an int only so that it can stand left of the comma in value().
  constexpr int check() const {
    if (!has_value()) std::abort();
    return 0;
  }
  variant<T, E> v_;
};

// Success has nothing to store, so an empty optional means success and a default-made object is a
// success.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : e_(in_place, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : e_(in_place, std::move(u).error()) {}
  constexpr bool has_value() const noexcept { return !e_; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Does nothing, so that generic code may dereference a void result too.
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (e_) std::abort();
  }
  // Call only after has_value() gave false: the optional must hold an error.
  constexpr E& error() & { return *e_; }
  constexpr const E& error() const& { return *e_; }
  constexpr E&& error() && { return std::move(*e_); }

 private:
  optional<E> e_;
};

}  // namespace std
#endif
