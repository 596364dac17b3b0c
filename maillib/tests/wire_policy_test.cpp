// The public-address policy, row by row: each refused range at its edges,
// the exceptions inside them, and the IPv4-mapped form.
#include <gtest/gtest.h>

#include "maillib/wire.hpp"

namespace tovix::maillib {
namespace {

struct Row {
  const char* address;
  bool is_public;
};

// clang-format off
const Row kRows[] = {
    // literal refusals (metadata services)
    {"169.254.169.254", false}, {"100.100.100.200", false}, {"fd00:ec2::254", false},
    {"fd00:ec2::255", false},  // still inside fc00::/7
    // 0.0.0.0/8 .. 255.255.255.255/32, first and last address, and their neighbours
    {"0.0.0.0", false}, {"0.255.255.255", false}, {"1.0.0.0", true},
    {"9.255.255.255", true}, {"10.0.0.0", false}, {"10.1.2.3", false}, {"10.255.255.255", false}, {"11.0.0.0", true},
    {"126.255.255.255", true}, {"127.0.0.1", false}, {"127.255.255.255", false}, {"128.0.0.0", true},
    {"169.253.255.255", true}, {"169.254.0.0", false}, {"169.254.255.255", false}, {"169.255.0.0", true},
    {"172.15.255.255", true}, {"172.16.0.0", false}, {"172.31.255.255", false}, {"172.32.0.0", true},
    {"191.255.255.255", true}, {"192.0.0.0", false}, {"192.0.0.255", false}, {"192.0.1.0", true},
    {"192.0.0.9", true}, {"192.0.0.10", true}, {"192.0.0.8", false}, {"192.0.0.11", false},
    {"192.0.0.170", false}, {"192.0.0.171", false},
    {"192.0.2.0", false}, {"192.0.2.255", false}, {"192.0.3.0", true},
    {"192.167.255.255", true}, {"192.168.0.0", false}, {"192.168.255.255", false}, {"192.169.0.0", true},
    {"198.17.255.255", true}, {"198.18.0.0", false}, {"198.19.255.255", false}, {"198.20.0.0", true},
    {"198.51.99.255", true}, {"198.51.100.0", false}, {"198.51.100.255", false}, {"198.51.101.0", true},
    {"203.0.112.255", true}, {"203.0.113.0", false}, {"203.0.113.255", false}, {"203.0.114.0", true},
    {"239.255.255.255", true}, {"240.0.0.0", false}, {"255.255.255.254", false}, {"255.255.255.255", false},
    // shared address space, no exception
    {"100.63.255.255", true}, {"100.64.0.0", false}, {"100.64.0.1", false}, {"100.127.255.255", false},
    {"100.128.0.0", true},
    {"8.8.8.8", true}, {"223.5.5.5", true},
    // IPv6 ranges
    {"::1", false}, {"::", false}, {"::2", true},
    {"::ffff:0:0", false}, {"::ffff:8.8.8.8", true}, {"::ffff:127.0.0.1", false}, {"::ffff:10.0.0.1", false},
    {"::ffff:192.0.0.9", true}, {"::ffff:100.100.100.200", false},
    // the well-known NAT64 prefix is judged by the IPv4 address inside
    {"64:ff9b::8.8.8.8", true}, {"64:ff9b::10.0.0.1", false}, {"64:ff9b::127.0.0.1", false},
    {"64:ff9b::169.254.169.254", false}, {"64:ff9b:0:0:1::808:808", true},
    {"64:ff9b:1::", false}, {"64:ff9b:1:ffff::1", false}, {"64:ff9b:2::", true},
    {"100::", false}, {"100::ffff:ffff:ffff:ffff", false}, {"100:0:0:1::", true},
    {"2001::", false}, {"2001:1ff:ffff::", false}, {"2001:200::", true},
    {"2001:db8::", false}, {"2001:db8:ffff::1", false}, {"2001:db9::", true},
    {"2002::", false}, {"2002:ffff::1", false}, {"2003::", true},
    {"3fff::", false}, {"3fff:fff::1", false}, {"3fff:1000::", true},
    {"fc00::", false}, {"fdff:ffff::1", false}, {"fe00::", true},
    {"fe80::1", false}, {"febf:ffff::1", false}, {"fec0::", true},
    // exceptions inside 2001::/23
    {"2001:1::1", true}, {"2001:1::2", true}, {"2001:1::3", false},
    {"2001:3::", true}, {"2001:3:ffff::1", true}, {"2001:4::", false},
    {"2001:4:112::", true}, {"2001:4:112:ffff::1", true}, {"2001:4:113::", false},
    {"2001:20::", true}, {"2001:2f:ffff::1", true}, {"2001:30::", true}, {"2001:3f:ffff::1", true},
    {"2001:40::", false}, {"2001:1f::", false},
    {"2606:4700::1111", true}, {"2400:3200::1", true},
};
// clang-format on

TEST(WirePolicy, EveryRangeAndException) {
  for (const auto& row : kRows) {
    auto a = IpAddress::parse(row.address);
    // Must come before the dereference below. A row that doesn't parse ends the whole test here,
    // so the rows after it are not checked in that run.
    ASSERT_TRUE(a) << row.address;
    // A wrong verdict doesn't stop the loop, so one run reports every mismatching row, each named
    // by its address text.
    EXPECT_EQ(is_public_address(*a), row.is_public) << row.address;
  }
}

TEST(WirePolicy, ParsesBothFamilies) {
  // A host name is no address: parse takes literals only.
  EXPECT_FALSE(IpAddress::parse("mail.example.com"));
  // Three parts are refused, where the classic inet_aton would read this text as 1.2.0.3.
  EXPECT_FALSE(IpAddress::parse("1.2.3"));
  EXPECT_EQ(IpAddress::parse("::ffff:8.8.8.8")->to_string(), "::ffff:8.8.8.8");
  EXPECT_EQ(IpAddress::parse("10.1.2.3")->to_string(), "10.1.2.3");
}

}  // namespace
}  // namespace tovix::maillib
