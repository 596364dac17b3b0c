#pragma once
// The link's view of the cloud session: the token watch of the session
// store, GET /auth/me through the program's client, and its user agent.
#include <memory>

#include "cloud/session.hpp"
#include "link/device_link.hpp"

namespace tovix::link {

LinkSession cloud_link_session(std::shared_ptr<cloud::ApiSession> session);

}  // namespace tovix::link
