#pragma once
// What the user's Secret Service (libsecret) answered wrong, as this layer's
// error: "Secret Service <what>: <its message>", the GError freed.
#include <fmt/format.h>
#include <glib.h>

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::platform {

inline std::unexpected<Error> secret_service_error(GError* err, std::string_view what, std::string code) {
  std::string message = fmt::format("Secret Service {}: {}", what, err && err->message ? err->message : "no answer");
  if (err) g_error_free(err);
  return fail(std::move(code), std::move(message));
}

}  // namespace tovix::platform
