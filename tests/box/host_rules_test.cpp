#include "box/host_rules.h"

#include <gtest/gtest.h>

#include "box/box_record.h"

namespace tavro::box {
namespace {

// White space has to go before the dots: in " tavro-kitchen.local.. " the dots become trailing
// only once the last space is removed.
TEST(HostRules, TrimHostRemovesUnicodeWhiteSpaceAndTrailingDots) {
  EXPECT_EQ(trim_host(" tavro-kitchen.local.. "), "tavro-kitchen.local");
  EXPECT_EQ(trim_host("\xC2\xA0"
                      "10.0.0.1.\xE3\x80\x80"),
            "10.0.0.1");  // U+00A0, U+3000
  EXPECT_EQ(trim_host("..."), "");
  EXPECT_EQ(trim_host("\tbox\n"), "box");
  EXPECT_EQ(trim_host("caf\xC3\xA9"), "caf\xC3\xA9");  // non-space non-ASCII kept
}

TEST(HostRules, LocalNames) {
  EXPECT_TRUE(is_local_name("TAVRO-KITCHEN.LOCAL"));
  // The test is for the suffix with its dot, so the bare suffix counts and "local" does not.
  EXPECT_TRUE(is_local_name(".local"));
  EXPECT_TRUE(is_local_name(" box.local. "));
  EXPECT_FALSE(is_local_name("local"));
  EXPECT_FALSE(is_local_name("tavro-kitchen.localdomain"));
}

// False covers public addresses and also text that is not a plain address: leading zeros,
// brackets, zone ids, too few or too many parts. In the 172 block the private range runs from
// 172.16 to 172.31.
TEST(HostRules, PrivateAddresses) {
  struct Case {
    const char* text;
    bool priv;
  } cases[] = {
      {"172.15.0.1", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"169.254.3.4", true},
      {"127.0.0.1", true},
      {"010.0.0.1", false},
      {"fd12::1", true},
      {"fe80::1", true},
      {"fec0::1", false},
      {"::ffff:10.0.0.1", false},
      {" 10.0.0.1. ", true},
      {"192.168.1.20", true},
      {"8.8.8.8", false},
      {"0.0.0.0", false},
      {"100.64.0.1", false},
      {"::1", true},
      {"[::1]", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"256.1.1.1", false},
      {"fe80::1%eth0", false},
      {"", false},
      {"10.0.0.01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_ip(c.text), c.priv) << c.text;
}

TEST(HostRules, LanHosts) {
  EXPECT_FALSE(is_lan_host("localhost"));
  EXPECT_FALSE(is_lan_host("box.example.com"));
  EXPECT_FALSE(is_lan_host(""));
  EXPECT_TRUE(is_lan_host("192.168.1.20"));
  EXPECT_TRUE(is_lan_host("tavro-kitchen.local"));
}

// The last "tavro-" word with something after it wins and is lowercased, ending at the first
// character that cannot belong to it. A name that already ends in .local is returned with its case
// unchanged.
TEST(HostRules, LanNameFromBoxName) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> lan;
  } cases[] = {
      {"Office (Tavro-Kitchen)", "tavro-kitchen.local"},
      {"Tavro-A Tavro-B", "tavro-b.local"},
      {"tavro-", std::nullopt},
      {"Box.local", "Box.local"},
      {std::nullopt, std::nullopt},
      {"  ", std::nullopt},
      {"My box", std::nullopt},
      {"x/TAVRO-9z!", "tavro-9z.local"},
  };
  for (const auto& c : cases) EXPECT_EQ(lan_name_from_box_name(c.name), c.lan) << c.name.value_or("<none>");
}

TEST(HostRules, CandidatesAndUniquePush) {
  BoxRecord r;
  r.host = "a";
  r.lan_host = "a";
  r.public_host = "b";
  // Candidates come as host, lan_host, public_host with repeats kept; removing them is left to
  // push_unique_host.
  EXPECT_EQ(box_host_candidates(r), (std::vector<std::string>{"a", "a", "b"}));

  std::vector<std::string> list{"tavro-kitchen.local"};
  // Compared after trimming and with case ignored, so the first spelling stays; a blank host is
  // dropped.
  push_unique_host(list, "TAVRO-KITCHEN.local.");
  push_unique_host(list, " ");
  push_unique_host(list, " other.example ");
  EXPECT_EQ(list, (std::vector<std::string>{"tavro-kitchen.local", "other.example"}));
}

TEST(HostRules, OnlyHostNamesAndAddressesReachAUrl) {
  for (const char* ok :
       {"box.example", "tavro-kitchen.local.", "192.168.1.20", "::1", "[fe80::1]", "a_b", "xn--bcher-kva"})
    EXPECT_TRUE(is_valid_host(ok)) << ok;
  for (const char* bad : {"a@b", "x/#", "evil.example/#", " 192.168.1.20 ", "", "a..b", "a b", "h%41", "a:80", "[x]",
                          "fe80::1%eth0", "a?b"})
    EXPECT_FALSE(is_valid_host(bad)) << bad;
  // An IPv6 address gains brackets, since its colons would otherwise read as the port separator.
  EXPECT_EQ(url_host("::1"), "[::1]");
  EXPECT_EQ(url_host("box.local"), "box.local");
  // Refused hosts are fully escaped, which a URL parser rejects as a host name.
  EXPECT_EQ(url_host("a@b"), "%61%40%62");
  EXPECT_EQ(url_host(""), "");
}

TEST(HostRules, AsciiCaseFoldingOnly) {
  EXPECT_TRUE(eq_ignore_ascii_case("Box.LOCAL", "box.local"));
  EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É vs é: not folded
  // The comparison does not trim, so a trailing dot makes two hosts differ.
  EXPECT_FALSE(eq_ignore_ascii_case("box", "box."));
}

}  // namespace
}  // namespace tavro::box
