#include "cli/upload/Key.hpp"

#include <gtest/gtest.h>

namespace cli::upload {
namespace {

TEST(IsPlausibleKey, CountsBytesAndKeepsEmptyPieces) {
  const std::pair<const char*, bool> cases[] = {
      {"ABCD-EFGH-IJKL-MNOP-QRST-UVWX", true},
      {"  abcd-1234-ijkl-mnop-qrst-uvwx\n", true},  // trimmed first
      {"ABCD-EFGH-IJKL-MNOP-QRST", false},          // five groups
      {"ABCD-EFGH-IJKL-MNOP-QRST-UVWXY", false},    // a group of five
      {"ABCD-EFGH--IJKL-MNOP-QRST-UVWX", false},    // doubled hyphen: an empty piece
      {"-ABCD-EFGH-IJKL-MNOP-QRST-UVWX", false},    // leading hyphen
      {"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-", false},    // trailing hyphen
      {"\xc3\x84"
       "BCD-EFGH-IJKL-MNOP-QRST-UVWX",
       false},  // "ÄBCD": five bytes
      {"\xc3\x84"
       "BC-EFGH-IJKL-MNOP-QRST-UVWX",
       true},                                   // "ÄBC": four bytes
      {"AB D-EFGH-IJKL-MNOP-QRST-UVWX", true},  // characters are not restricted
      {"", false},
      {"------", false},
  };
  for (auto [key, want] : cases) EXPECT_EQ(isPlausibleKey(key), want) << '"' << key << '"';
}

}  // namespace
}  // namespace cli::upload
