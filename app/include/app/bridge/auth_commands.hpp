#pragma once
// The sign-in window commands of the pages (auth_commands.cpp): Apple and
// GitHub sign-in, account linking and GitHub repository authorisation.

namespace tovix::app {

// Registers the bodies of `apple_login`, `apple_link`, `github_login`,
// `github_link` and `github_auth`.
void register_auth_commands();

}  // namespace tovix::app
