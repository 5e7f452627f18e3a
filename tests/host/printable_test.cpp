// printable(): what messages print of a name or a word from an input.
#include <gtest/gtest.h>

#include <string>

#include "rsimage/printable.h"

namespace {

TEST(Printable, EscapesControlBytesAndInvalidUtf8Only) {
  struct Case {
    std::string text, printed;
  };
  const Case cases[] = {
      {"photo.png", "photo.png"},
      {"a b\\c \"d\" ~", "a b\\c \"d\" ~"},              // printable ASCII, backslash too, as it is
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},  // escape sequences of a terminal
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\n\x7f", "\\x09\\x0d\\x0a\\x7f"},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x93\xb7"},  // U+00E9, U+2192, U+1F4F7
      {"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},           // U+00A0 and U+00BF, just past the C1 range
      {"\xc2\x9b" "31m \xc2\x80", "\\xc2\\x9b" "31m \\xc2\\x80"},  // C1 controls: U+009B is a CSI
      {"\x9b" "31m", "\\x9b" "31m"},                      // a lone continuation byte
      {"\xc3", "\\xc3"},                                  // cut short at the end
      {"\xe2\x86x", "\\xe2\\x86x"},                       // cut short by an ASCII byte
      {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},  // overlong forms of '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                // a surrogate
      {"\xf4\x90\x80\x80 \xf5\x80\x80\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},  // above U+10FFFF
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF and U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(rsimage::printable(c.text), c.printed);
    EXPECT_EQ(rsimage::printable(c.printed), c.printed) << "escaping again changes nothing";
  }
}

}  // namespace
