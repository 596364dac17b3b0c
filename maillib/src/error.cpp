#include "maillib/error.hpp"

namespace tovix::maillib {

std::string_view code_name(Code c) {
  switch (c) {
    case Code::store: return "store";
    case Code::network: return "network";
    case Code::server: return "server";
    case Code::stale: return "stale";
    case Code::not_found: return "not_found";
    case Code::input: return "input";
    case Code::auth: return "auth";
    case Code::unsupported: return "unsupported";
    case Code::maybe_sent: return "maybe_sent";
    case Code::rejected: return "rejected";
    case Code::internal: return "internal";
  }
  return "internal";
}

}  // namespace tovix::maillib
