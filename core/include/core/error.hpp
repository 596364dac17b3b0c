#pragma once
// Failures as values: every fallible call across a subsystem boundary returns
// Result<T>; nothing is thrown across one.
#include <expected>
#include <string>
#include <utility>

namespace tovix {

struct Error {
  std::string code;     // short machine word: "io", "json", "not_available", ...
  std::string message;  // what went wrong, for logs or (where a caller says so) the user

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string code, std::string message) {
  return std::unexpected(Error{std::move(code), std::move(message)});
}

// The error a service interface gives while its subsystem is not built yet.
std::unexpected<Error> not_available(std::string_view what);

}  // namespace tovix

// Unwraps a Result or returns its error from the enclosing function.
#define TOVIX_TRY(expr)                                               \
  ({                                                                  \
    auto&& tovix_try_result_ = (expr);                                \
    if (!tovix_try_result_)                                           \
      return std::unexpected(std::move(tovix_try_result_).error());   \
    std::move(tovix_try_result_).value();                             \
  })
