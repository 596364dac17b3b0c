/*
 * Runs a private Dovecot on a loopback TLS port, filled with given mail, and a small HTTP server
 * that answers its token checks. `start` writes accounts, Maildir and configuration into a
 * temporary folder, launches the daemon and waits for its port; `doveadm` works through the same
 * configuration file. Shutting down goes by the pid file in that folder, and a watchdog shell does
 * the same if the test process dies first. The HTTP server has to be constructed before `start`
 * when tokens are used, because its address goes into the options.
 */
#include "dovecot/dovecot_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tovix::testpeers {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the kernel choose. The socket is closed again before Dovecot binds, so
// another process can take the port in between; `start` answers that by trying again with a new
// one.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Completes only the TCP connection, without TLS or a greeting, which is enough to tell that the
// listener is up.
bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Waits for the program to end. Gives its exit code, 127 if it could not be executed, or -1 if a
// signal ended it.
int run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pid in master.pid, or 0.
pid_t master_pid(const std::string& dir) {
  // With a missing or empty file the read fails and 0 comes back, which callers take as "not
  // running".
  std::ifstream f(dir + "/run/master.pid");
  long pid = 0;
  f >> pid;
  return static_cast<pid_t>(pid);
}

// A zombie counts as gone, since it holds no port or files any more even if nobody has reaped it.
// A kill refused for lack of permission means that the process still exists.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(stat, s);
  // The state letter follows the command name, which may itself contain spaces and parentheses, so
  // the last one is searched for: in "42 (a) b) Z 1" the letter two places after it is Z.
  auto close_paren = s.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < s.size() && s[close_paren + 2] == 'Z';
}

// The Maildir++ layout: INBOX is the top folder itself and others are dotted folders in it, so
// "Work" lives in Maildir/.Work.
std::string maildir_of(const std::string& home, const std::string& folder) {
  return folder == "INBOX" ? home + "/Maildir" : home + "/Maildir/." + folder;
}

}  // namespace

// Gives a listening server, or null with the reason in `why`. A failed attempt also sets `why`, so
// it can hold text even when a later attempt succeeds; only a null result makes it meaningful.
std::unique_ptr<DovecotPeer> DovecotPeer::start(const DovecotOptions& o, std::string& why) {
  std::unique_ptr<DovecotPeer> peer;
  try {
    peer.reset(new DovecotPeer());
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  // Under root the mail and login processes run as other accounts, which must be able to enter
  // this folder, hence the 0755.
  const std::string d = peer->dir_.path.string();
  ::chmod(d.c_str(), 0755);
  peer->user_ = o.user;

  // Who runs what: as root, the Debian accounts (imap-login refuses root and
  // mail may not be read as uid 0); otherwise the current user throughout.
  const bool root = ::geteuid() == 0;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  std::string login_user, internal_user;
  if (root) {
    passwd* dv = ::getpwnam("dovecot");
    if (!dv || !::getpwnam("dovenull")) {
      why = "the dovecot and dovenull users are missing (is dovecot-core installed?)";
      return nullptr;
    }
    uid = dv->pw_uid;
    gid = dv->pw_gid;
    login_user = "dovenull";
    internal_user = "dovecot";
  } else {
    passwd* me = ::getpwuid(uid);
    login_user = internal_user = me ? me->pw_name : "nobody";
  }

  // The watchdog: a shell that waits for this process to go (its stdin pipe
  // closes), then kills Dovecot by its pid file and removes the folder.
  int pipefd[2];
  // Close-on-exec matters here: a Dovecot or doveadm process that inherited the write end would
  // keep the pipe open after the test died, and the watchdog would never wake. The copy made on
  // descriptor 0 does not carry the flag and survives the exec.
  if (::pipe2(pipefd, O_CLOEXEC) == 0) {
    pid_t w = ::fork();
    if (w == 0) {
      ::dup2(pipefd[0], 0);
      ::setpgid(0, 0);  // not killed with the test's process group
      // The pid file is read only after the pipe closes, so it names the master of the latest
      // attempt. The negative pid kills the whole process group, and the short sleep lets it go
      // before its folder is removed.
      std::string script =
          "read _; p=$(cat '" + d +
          "/run/master.pid' 2>/dev/null); [ -n \"$p\" ] && kill -9 -\"$p\" 2>/dev/null; sleep 0.2; rm -rf '" + d + "'";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipefd[0]);
    peer->watchdog_pipe_ = pipefd[1];
    peer->watchdog_pid_ = w;
  }

  const testing::TempDir& files = peer->dir_;
  // Kept relative because `files.write` takes paths below the folder; text that Dovecot reads gets
  // the folder put in front.
  const std::string home = "home/user";  // below the folder
  fs::create_directories(d + "/run");
  fs::create_directories(d + "/state");
  files.write("cert.pem", o.cert_pem);
  ::chmod(files.write("key.pem", o.key_pem).c_str(), 0600);
  // The fields are user, password, uid, gid, an empty comment, home, then empty shell and extra
  // fields, as in "u:{PLAIN}pw:1000:1000::/tmp/x/home/user::".
  files.write("passwd", o.user + ":{PLAIN}" + o.password + ":" + std::to_string(uid) + ":" + std::to_string(gid) +
                            "::" + d + "/" + home + "::\n");

  // The Maildir corpus, with fixed UIDs through each folder's dovecot-uidlist.
  std::map<std::string, std::uint32_t> validity{{"INBOX", o.inbox_uidvalidity}};
  // IMAP does not allow a UIDVALIDITY of 0, so a folder that leaves it unset gets 1.
  for (const auto& f : o.folders) validity[f.name] = f.uidvalidity ? f.uidvalidity : 1;
  std::map<std::string, std::ostringstream> uidlists;
  std::map<std::string, std::uint32_t> next_uid;
  for (const auto& [name, v] : validity) {
    std::string md = maildir_of(home, name);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(d + "/" + md + "/" + sub);
    if (name != "INBOX") files.write(md + "/maildirfolder", "");
    next_uid[name] = 1;
  }
  int n = 0;
  // A message's folder must be INBOX or one of `o.folders`: the UID lists below are written for
  // those alone. Within a folder the messages must come with rising UIDs, because the list keeps
  // their order.
  for (const auto& m : o.corpus) {
    ++n;
    std::string md = maildir_of(home, m.folder);
    // The running number keeps names unique even for messages of the same second, and S= carries
    // the size. The first message, of 300 bytes, could be "1704103200.M1P1.tovix,S=300".
    std::string base = std::to_string(m.internal_date ? m.internal_date : 1'700'000'000) + ".M" + std::to_string(n) +
                       "P1.tovix,S=" + std::to_string(m.raw.size());
    fs::path path = files.write(md + "/cur/" + base + ":2," + m.maildir_flags, m.raw);
    if (m.internal_date) {
      // Dovecot takes a Maildir message's INTERNALDATE from the file's modification time. A date
      // of 0 leaves the time of writing in place.
      timeval tv[2] = {{m.internal_date, 0}, {m.internal_date, 0}};
      ::utimes(path.c_str(), tv);
    }
    // Listed without the ":2," part, because that suffix changes whenever flags do.
    uidlists[m.folder] << m.uid << " :" << base << "\n";
    // One past the highest UID: 10, 13 and 16 give 17. An empty folder stays at 1.
    next_uid[m.folder] = std::max(next_uid[m.folder], m.uid + 1);
  }
  for (const auto& [name, v] : validity) {
    // The header holds the format version, UIDVALIDITY and next UID, such as "3 V1 N17". Writing
    // it before the first start stops Dovecot from numbering the files itself.
    files.write(maildir_of(home, name) + "/dovecot-uidlist",
                "3 V" + std::to_string(v) + " N" + std::to_string(next_uid[name]) + "\n" + uidlists[name].str());
  }
  files.write(home + "/Maildir/subscriptions", [&] {
    std::string s;
    for (const auto& f : o.folders) s += f.name + "\n";
    return s;
  }());
  // Done after the last file below `home` is written, so that the account serving the mail owns
  // all of it.
  for (const auto& e : fs::recursive_directory_iterator(d + "/home")) ::lchown(e.path().c_str(), uid, gid);
  ::chown((d + "/home").c_str(), uid, gid);

  std::string mailboxes;
  for (const auto& f : o.folders) {
    mailboxes += "  mailbox \"" + f.name + "\" {\n    auto = no\n";
    if (!f.special_use.empty()) mailboxes += "    special_use = " + f.special_use + "\n";
    mailboxes += "  }\n";
  }
  std::string oauth;
  std::string mechanisms = "plain login";
  // XOAUTH2 is offered only when there is an address to ask. Its passdb is limited to that
  // mechanism and the password file to plain and login, so neither sees the other's logins.
  if (!o.oauth_introspection_url.empty()) {
    files.write("oauth2.conf", "introspection_mode = auth\nintrospection_url = " + o.oauth_introspection_url +
                                   "\nusername_attribute = mail\nactive_attribute = active\n"
                                   "active_value = true\n");
    oauth = "passdb {\n  driver = oauth2\n  mechanisms = xoauth2\n  args = " + d + "/oauth2.conf\n}\n";
    mechanisms += " xoauth2";
  }

  // Three tries, each with a new port. The configuration is rewritten every time because the port
  // is part of it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    peer->port_ = free_port();
    std::ostringstream conf;
    // Port 0 turns the plain imap listener off, leaving TLS on loopback as the only way in. The
    // empty chroot settings let it run without root, which chroot needs.
    conf << "base_dir = " << d << "/run\n"
         << "state_dir = " << d << "/state\n"
         << "log_path = " << d << "/dovecot.log\n"
         << "instance_name = tovix-" << ::getpid() << "-" << peer->port_ << "\n"
         << "default_login_user = " << login_user << "\n"
         << "default_internal_user = " << internal_user << "\n"
         << "protocols = imap\n"
         << "listen = 127.0.0.1\n"
         << "first_valid_uid = 1\nfirst_valid_gid = 1\n"
         << "ssl = required\n"
         << "ssl_cert = <" << d << "/cert.pem\n"
         << "ssl_key = <" << d << "/key.pem\n"
         << "auth_mechanisms = " << mechanisms << "\n"
         << "auth_failure_delay = 0\n"

         << "mail_location = maildir:~/Maildir\n"
         << (o.imap_capability.empty() ? std::string() : "imap_capability = " + o.imap_capability + "\n")
         << "imap_max_line_length = 1M\n"  // a UID FETCH of 10,000 listed UIDs (benchmark)
         << oauth
         << "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n  args = scheme=PLAIN username_format=%u "
         << d << "/passwd\n}\n"
         << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << d << "/passwd\n}\n"
         << "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
         << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << peer->port_
         << "\n    ssl = yes\n  }\n}\n"
         // No growing delay after failed logins (refused logins are tested on purpose).
         << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
         << "namespace inbox {\n  inbox = yes\n  separator = /\n"
         << mailboxes << "}\n";
    files.write("dovecot.conf", conf.str());
    // A pid file left by an earlier attempt must not lead `stop` to a process that is no longer
    // this server.
    fs::remove(d + "/run/master.pid");
    const char* binary = ::access("/usr/sbin/dovecot", X_OK) == 0 ? "/usr/sbin/dovecot" : "dovecot";
    // Dovecot puts itself in the background, so this returns once the launch is over; the port may
    // open slightly later, which the loop below waits for.
    if (run({binary, "-c", d + "/dovecot.conf"}) != 0) {
      why = "dovecot did not start: " + peer->log();
      continue;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (port_accepts(peer->port_)) return peer;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why = "dovecot did not listen on port " + std::to_string(peer->port_) + ": " + peer->log();
    // Ends the server that did not listen before the next attempt replaces its configuration.
    peer->stop();
  }
  return nullptr;
}

std::string DovecotPeer::log() const { return dir_.read("dovecot.log"); }

// Gives doveadm's exit code, 127 if it could not be executed, or -1 for a failed pipe or a death
// by signal. Only standard output is collected; `out` may be null.
int DovecotPeer::doveadm(const std::vector<std::string>& args, const std::string& input, std::string* out) const {
  int in[2], outp[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(outp, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  std::vector<std::string> argv = {"doveadm", "-c", (dir_.path / "dovecot.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(outp[1], 1);
    std::vector<char*> cargs;
    for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    ::execvp(cargs[0], cargs.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(outp[1]);
  std::size_t off = 0;
  // A write may take only part of the input, so the offset moves by what was accepted. Closing the
  // pipe afterwards is what tells doveadm that its input has ended.
  while (off < input.size()) {
    ssize_t w = ::write(in[1], input.data() + off, input.size() - off);
    if (w <= 0) break;
    off += std::size_t(w);
  }
  ::close(in[1]);
  char buf[4096];
  std::string text;
  // Reads to end of file before waiting, so doveadm cannot hang on a full pipe. The end arrives
  // only because the parent closed its own copy of the write end.
  for (ssize_t got; (got = ::read(outp[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(got));
  ::close(outp[0]);
  if (out) *out = std::move(text);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Can be called again: once the pid file is removed there is nothing left to kill. SIGKILL gives
// Dovecot no chance to remove that file, so it is done here.
void DovecotPeer::stop() {
  pid_t pid = master_pid(dir_.path.string());
  if (pid > 0) {
    ::kill(-pid, SIGKILL);  // the master leads the group of its processes
    ::kill(pid, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The daemon is not a child of this process and cannot be waited for, so its end is polled for
    // up to two seconds.
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::error_code ec;
    fs::remove(dir_.path / "run/master.pid", ec);
  }
}

// The watchdog is killed before the pipe closes, or it would wake and run its own clean-up. `stop`
// needs the pid file, and the folder member is destroyed only after this body.
DovecotPeer::~DovecotPeer() {
  stop();
  if (watchdog_pid_ > 0) {
    ::kill(watchdog_pid_, SIGKILL);
    ::waitpid(watchdog_pid_, nullptr, 0);
  }
  if (watchdog_pipe_ >= 0) ::close(watchdog_pipe_);
}

// --- the identity stand-in ---

struct IdentityStandIn::Impl {
  // `user` and `tokens` are set before the thread starts and only read afterwards, so they need no
  // lock; `stop` and `requests` are used from both threads and are atomic.
  std::string user;
  std::vector<std::string> tokens;
  int fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::thread thread;

  // Takes over the connection and closes it. It reads up to the blank line that ends the headers;
  // a client silent for two seconds is still counted and answered as inactive.
  void serve_one(int c) {
    std::string req;
    char buf[4096];
    pollfd p{c, POLLIN, 0};
    while (req.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 2000) > 0) {
      ssize_t got = ::recv(c, buf, sizeof buf, 0);
      if (got <= 0) break;
      req.append(buf, static_cast<std::size_t>(got));
    }
    // Counted before the answer is sent, so whoever has seen the reply also finds it in the count.
    ++requests;
    bool valid = false;
    // The line end is part of the match, so a valid token "abc" does not let "abcd" through.
    for (const auto& t : tokens)
      if (req.find("Authorization: Bearer " + t + "\r\n") != std::string::npos) valid = true;
    // The status is 200 either way; the verdict is in `active`, and `mail` is the attribute the
    // Dovecot configuration takes the user name from.
    std::string body = valid ? "{\"mail\":\"" + user + "\",\"active\":true}" : "{\"active\":false}";
    std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  // Serves one connection at a time. The 100 ms poll limit is what lets an idle loop notice
  // `stop`.
  void loop() {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) serve_one(c);
    }
  }
};

// The socket listens before the thread starts, so the address works as soon as the constructor
// returns and early connections wait in the queue.
IdentityStandIn::IdentityStandIn(std::string user, std::vector<std::string> valid_tokens)
    : impl_(std::make_unique<Impl>()) {
  impl_->user = std::move(user);
  impl_->tokens = std::move(valid_tokens);
  impl_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ::bind(impl_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(impl_->fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&a), &len);
  impl_->port = ntohs(a.sin_port);
  impl_->thread = std::thread([i = impl_.get()] { i->loop(); });
}

// The order matters: the thread has to be joined before the socket it polls is closed and `Impl`
// is freed.
IdentityStandIn::~IdentityStandIn() {
  impl_->stop = true;
  impl_->thread.join();
  ::close(impl_->fd);
}

// The path is only for show: `serve_one` answers the same on any path.
std::string IdentityStandIn::introspection_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/userinfo";
}

int IdentityStandIn::requests() const { return impl_->requests; }

}  // namespace tovix::testpeers
