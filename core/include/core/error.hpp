#pragma once
// Failures as values: every fallible call across a subsystem boundary returns
// Result<T>; nothing is thrown across one. A result cannot be dropped
// unnoticed: the compiler warns (an error in our builds) where a call's
// Result or Status is ignored, and a caller that means to ignore one says so
// with a (void) cast and the reason beside it.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovix {

struct Error {
  std::string code;     // short machine word: "io", "json", "not_available", ...
  std::string message;  // what went wrong, for logs or (where a caller says so) the user

  bool operator==(const Error&) const = default;
};

// std::expected that must not be discarded. It is a std::expected in every
// other way (same constructors, assignments and observers; a plain
// std::expected of the same kinds converts both ways, and the monadic members
// give and take plain ones), so `return fail(...)`, `return
// std::unexpected(...)`, `co_return` and TOVIX_TRY work as with the standard
// type. Other error kinds (the mail library's MailError) use it too.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  using Base::operator=;
  constexpr Expected() = default;
  constexpr Expected(const Base& b) : Base(b) {}
  constexpr Expected(Base&& b) : Base(std::move(b)) {}
};

// Comparisons as std::expected has them: two results (equal values or equal
// errors), a result and an error, a result and a plain value. They take the
// result as it is, so they win over the standard ones, which would reach it
// through its base (and, for two results, take the other for a plain value).
template <class T, class E>
constexpr const std::expected<T, E>& as_expected(const Expected<T, E>& r) {
  return r;
}
template <class T, class U, class E>
constexpr bool operator==(const Expected<T, E>& a, const Expected<U, E>& b) {
  return as_expected(a) == as_expected(b);
}
template <class T, class E, class G>
constexpr bool operator==(const Expected<T, E>& a, const std::unexpected<G>& e) {
  return as_expected(a) == e;
}
template <class T, class E, class U>
requires(!std::is_void_v<T> && !std::is_base_of_v<std::expected<T, E>, U>) constexpr bool operator==(
    const Expected<T, E>& a, const U& v) {
  return a.has_value() && bool(*a == v);
}

template <class T>
using Result = Expected<T, Error>;
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string code, std::string message) {
  return std::unexpected(Error{std::move(code), std::move(message)});
}

// The error a service interface gives while its subsystem is not built yet.
[[nodiscard]] std::unexpected<Error> not_available(std::string_view what);

}  // namespace tovix

// Unwraps a Result or returns its error from the enclosing function.
#define TOVIX_TRY(expr)                                                                   \
  ({                                                                                      \
    auto&& tovix_try_result_ = (expr);                                                    \
    if (!tovix_try_result_) return std::unexpected(std::move(tovix_try_result_).error()); \
    std::move(tovix_try_result_).value();                                                 \
  })

// The same inside a coroutine, with co_return. g++ 12 cannot compile a
// statement expression that holds both a co_await and a co_return (an
// internal compiler error), and an awaited result is the common case, so this
// one is a statement, not an expression:
//   TOVIX_CO_TRY(auto page, co_await fetch(url));  // declares page, the value
//   TOVIX_CO_TRY(co_await save(page));              // a Status, or a value not needed
// The declaration takes any form (`auto x`, `std::string x`, `const auto& x`:
// a reference stays valid to the end of the enclosing block).
#define TOVIX_CO_TRY(...) TOVIX_CO_TRY_PICK_(__VA_ARGS__, TOVIX_CO_TRY_BIND_, TOVIX_CO_TRY_CHECK_)(__VA_ARGS__)
#define TOVIX_CO_TRY_PICK_(a, b, chosen, ...) chosen
#define TOVIX_CO_TRY_CHECK_(expr)                                  \
  if (auto&& tovix_co_try_result_ = (expr); !tovix_co_try_result_) \
  co_return std::unexpected(std::move(tovix_co_try_result_).error())
#define TOVIX_CO_TRY_BIND_(decl, expr) TOVIX_CO_TRY_BIND_NAMED_(decl, expr, TOVIX_CO_TRY_NAME_(__COUNTER__))
#define TOVIX_CO_TRY_NAME_(n) TOVIX_CO_TRY_JOIN_(tovix_co_try_result_, n)
#define TOVIX_CO_TRY_JOIN_(a, b) a##b
#define TOVIX_CO_TRY_BIND_NAMED_(decl, expr, name)               \
  auto&& name = (expr);                                          \
  if (!name) co_return std::unexpected(std::move(name).error()); \
  decl = std::move(name).value()
