/*
 * Holds one table of Base64 texts with the result expected under each of three sets of rules, so
 * that several tests can check different decoders against the same rows. The tests walk the whole
 * table and compare its columns with what a decoder returns. A changed expected value therefore
 * changes what is demanded of every decoder checked against that column.
 */
#pragma once

#include <optional>
#include <string>

namespace shell::testing {

// One text and what each of the three rules makes of it (nothing: refused).
struct Base64Case {
  const char* name;
  // Must hold no NUL byte: GLib's decoder gets the text through c_str() and would stop there.
  std::string text;
  std::optional<std::string> strict;
  std::optional<std::string> lenient;
  // No row is refused here: an incomplete last group is dropped, so QUJDR gives ABC. Padding
  // counts as value 0 even first in a group: =QUJ is 0, 16, 20, 9, which makes the bytes 01 05 09.
  std::optional<std::string> forgiving;
};

// Differs from an empty string, which means the text was accepted and gave no bytes.
inline const std::optional<std::string> kRefused = std::nullopt;

// Expected values that contain NUL bytes need an explicit length, or the literal would end at the
// first one.
inline const Base64Case kBase64Cases[] = {
    {"empty", "", "", "", ""},
    {"whole groups", "QUJDREVG", "ABCDEF", "ABCDEF", "ABCDEF"},
    {"a long run", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY", "ABCDEFGHIJKLMNOPQRSTUVWX",
     "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    {"one padding", "QUI=", "AB", "AB", "AB"},
    {"two padding", "QQ==", "A", "A", "A"},
    {"padding after a long run", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYQQ==",
     "ABCDEFGHIJKLMNOPQRSTUVWXA", "ABCDEFGHIJKLMNOPQRSTUVWXA", "ABCDEFGHIJKLMNOPQRSTUVWXA"},
    {"no padding, two characters", "QQ", kRefused, "A", ""},
    {"no padding, three characters", "QUI", kRefused, "AB", ""},
    {"one padding where two belong", "QQ=", kRefused, "A", ""},
    {"two padding where one belongs", "QUI==", kRefused, "AB", "AB"},
    {"three padding", "QQ===", kRefused, kRefused, "A"},
    {"four padding", "====", kRefused, kRefused, std::string(1, '\0')},
    {"only two padding", "==", kRefused, "", ""},
    {"padding after a whole group", "QUJD=", kRefused, "ABC", "ABC"},
    {"two padding after a whole group", "QUJD==", kRefused, "ABC", "ABC"},
    {"four padding after a whole group", "QUJD====", kRefused, kRefused, std::string("ABC\0", 4)},
    {"padding in the middle, then letters", "QQ==QUJD", kRefused, kRefused, "AABC"},
    {"padding first in a group", "=QUJ", kRefused, kRefused, std::string("\x01\x05\x09", 3)},
    {"padding, white space, padding", "QQ= \n=", kRefused, "A", "A"},
    {"white space after padding", "QQ==\r\n", kRefused, "A", "A"},
    {"non-zero leftover bits", "QR==", kRefused, kRefused, "A"},
    {"non-zero leftover bits without padding", "QUJ", kRefused, kRefused, ""},
    {"a lone character after the last group", "QUJDR", kRefused, kRefused, "ABC"},
    {"a lone character", "Q", kRefused, kRefused, ""},
    {"a lone character padded", "Q===", kRefused, kRefused, std::string("\x40", 1)},
    {"LF line breaks", "QUJD\nREVG\n", kRefused, "ABCDEF", "ABCDEF"},
    {"CR LF line breaks", "QUJD\r\nREVG\r\n", kRefused, "ABCDEF", "ABCDEF"},
    {"TAB and space anywhere", " Q\tU JD", kRefused, "ABC", "ABC"},
    {"form feed", "QUJD\fREVG", kRefused, kRefused, "ABCDEF"},
    {"vertical tab", "QUJD\vREVG", kRefused, kRefused, "ABCDEF"},
    {"a non-ASCII byte", "QUJD\xC2\xA0REVG", kRefused, kRefused, "ABCDEF"},
    {"a non-ASCII byte where a character fits", "QUJ\xC2", kRefused, kRefused, ""},
    {"URL-safe alphabet", "-_-_", kRefused, kRefused, ""},
    {"plus and slash", "+/+/", "\xFB\xFF\xBF", "\xFB\xFF\xBF", "\xFB\xFF\xBF"},
    {"a bad byte deep in a long run", std::string(64, 'A') + "*" + "AAA", kRefused, kRefused,
     std::string(48, '\0')},
    {"a bad byte that splits a group", "QU*JD", kRefused, kRefused, "ABC"},
    {"white space inside a long run", "QUJDREVG R0hJ", kRefused, "ABCDEFGHI", "ABCDEFGHI"},
};

}  // namespace shell::testing
