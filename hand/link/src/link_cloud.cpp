#include "link/link_cloud.hpp"

#include "cloud/api.hpp"

namespace tovix::link {

LinkSession cloud_link_session(std::shared_ptr<cloud::ApiSession> session) {
  LinkSession s;
  // The watch lives in the session store; the pointer keeps the store alive.
  s.token = std::shared_ptr<TokenWatch>(session->store, &session->store->token_watch());
  s.auth_me = [session] { return cloud::api_get(session, "/auth/me"); };
  s.user_agent = cloud::client_user_agent();
  return s;
}

}  // namespace tovix::link
