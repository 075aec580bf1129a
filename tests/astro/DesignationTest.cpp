// Packed and readable designations both ways, with the Minor Planet Center's own examples.
#include <gtest/gtest.h>

#include "astro/MpcDesignation.h"

namespace {

// Each case is checked both ways. Numbers below 100000 stay five digits. Up to 619999 a letter
// replaces the ten-thousands: A is 10 (100345 gives A0345), Z is 35, a is 36 and z is 61. From
// 620000 on, '~' is followed by four base-62 digits of n - 620000, so 620061 gives ~000z.
TEST(Designation, NumbersBothWays) {
  struct {
    long long n;
    const char* packed;
  } cases[] = {
      {1, "00001"},       {3202, "03202"},    {50000, "50000"},   {99999, "99999"},
      {100345, "A0345"},  {203289, "K3289"},  {359999, "Z9999"},  {360017, "a0017"},
      {619999, "z9999"},  {620000, "~0000"},  {620061, "~000z"},  {3140113, "~AZaz"},
      {15396335, "~zzzz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackNumber(c.n), c.packed) << c.n;
    EXPECT_EQ(UnpackNumber(c.packed), c.n) << c.packed;
  }
  // Zero and 15396335 + 1 (620000 + 62^4) are out of range and pack to an empty string. A
  // provisional form or a four-character string unpacks to -1.
  EXPECT_EQ(PackNumber(0), "");
  EXPECT_EQ(PackNumber(15396336), "");
  EXPECT_EQ(UnpackNumber("J95X00A"), -1);
  EXPECT_EQ(UnpackNumber("0000"), -1);
}

// The century becomes I, J or K (1850, 1995, 2099). Cycle counts of 100 and above put a letter
// before the last digit, so 108 gives A8, 360 gives a0 and 619 gives z9. The survey forms P-L and
// T-1 to T-3 pack to their code, S, then the number.
TEST(Designation, ProvisionalBothWays) {
  struct {
    const char* readable;
    const char* packed;
  } cases[] = {
      {"1995 XA", "J95X00A"},    {"1995 XL1", "J95X01L"},   {"1995 FB13", "J95F13B"},
      {"1998 SQ108", "J98SA8Q"}, {"1998 SV127", "J98SC7V"}, {"1998 SS162", "J98SG2S"},
      {"2099 AZ193", "K99AJ3Z"}, {"2008 AA360", "K08Aa0A"}, {"2007 TA418", "K07Tf8A"},
      {"1901 AB", "J01A00B"},    {"1850 CB619", "I50Cz9B"}, {"2040 P-L", "PLS2040"},
      {"3138 T-1", "T1S3138"},   {"1010 T-2", "T2S1010"},   {"4101 T-3", "T3S4101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackProvisional(c.readable), c.packed) << c.readable;
    EXPECT_EQ(UnpackProvisional(c.packed), c.readable) << c.packed;
  }
  for (const char* bad : {"1995 IA", "1995 ZA", "1995 Xa", "1995 XA620", "2100 AA", "1799 AA", "95 XA", "VESTA"})
    EXPECT_EQ(PackProvisional(bad), "") << bad;
}

// Comet keys are eight characters. A provisional key is the type letter and seven packed
// characters, ending in '0' or a lowercase fragment letter. A numbered key is four digits, P, an
// optional fragment letter, then space padding.
TEST(Designation, CometsBothWaysWithFragments) {
  struct {
    const char* readable;
    const char* key;
  } cases[] = {
      {"C/2020 F3", "CK20F030"}, {"C/1995 O1", "CJ95O010"}, {"D/1993 F2-B", "DJ93F02b"},
      {"P/2010 A2", "PK10A020"}, {"C/2019 Y4-B", "CK19Y04b"}, {"A/2017 U1", "AK17U010"},
      {"73P", "0073P   "},       {"73P-B", "0073Pb  "},     {"1P", "0001P   "},
  };
  for (const auto& c : cases) {
    // The flag starts true, so the later check shows that QueryKey writes false for every comet.
    bool provisional = true;
    EXPECT_EQ(QueryKey(c.readable, provisional), c.key) << c.readable;
    EXPECT_FALSE(provisional);
    EXPECT_EQ(UnpackCometKey(c.key), c.readable) << c.key;
  }
  // Without the type prefix only the seven packed characters come back. A zero order number and a
  // lowercase fragment are refused.
  EXPECT_EQ(PackCometProvisional("2020 F3"), "K20F030");
  EXPECT_EQ(PackCometProvisional("2020 F0"), "");
  EXPECT_EQ(PackCometProvisional("2020 F3-b"), "");
}

// Keys are trimmed and space-padded to eight characters, and text longer than eight stays as it
// is. Only minor-planet provisional designations set the flag. "0" is not a packable number, so it
// stays text.
TEST(Designation, QueryKeys) {
  struct {
    const char* text;
    const char* key;
    bool provisional;
  } cases[] = {
      {"4", "00004   ", false},        {"100345", "A0345   ", false}, {"620000", "~0000   ", false},
      {"2007 TA418", "K07Tf8A ", true}, {"  1995 XA ", "J95X00A ", true}, {"VESTA", "VESTA   ", false},
      {"0", "0       ", false},        {"LONGERTHANEIGHT", "LONGERTHANEIGHT", false},
  };
  for (const auto& c : cases) {
    bool provisional = false;
    EXPECT_EQ(QueryKey(c.text, provisional), c.key) << c.text;
    EXPECT_EQ(provisional, c.provisional) << c.text;
  }
  // A numbered key unpacks with parentheses around the number.
  EXPECT_EQ(UnpackMinorKey("00004   "), "(4)");
  EXPECT_EQ(UnpackMinorKey("K07Tf8A "), "2007 TA418");
}

}  // namespace
