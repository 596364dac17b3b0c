#pragma once
// Certificates made on the fly for tests: a CA and leaf certificates it
// signs (for given names, valid or already expired).
#include <memory>
#include <string>
#include <vector>

namespace tovix::testing {

struct CertPair {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& cert_pem() const { return cert_pem_; }
  // A leaf for the DNS names and IP addresses, valid from `from_days` to
  // `to_days` relative to now (negative: in the past).
  CertPair issue(const std::vector<std::string>& dns, const std::vector<std::string>& ips, long from_days = -1,
                 long to_days = 30) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string cert_pem_;
};

}  // namespace tovix::testing
