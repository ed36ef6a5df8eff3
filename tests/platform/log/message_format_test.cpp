/*
 * Renders formats with typed arguments and compares the text. The result depends on the type of
 * the value passed as well as on the conversion: a mismatch or a missing argument gives a visible
 * marker, and an unknown conversion is copied as it stands. In the tables the calls to `format`
 * run while the array is built, and the loops only compare and name the case that failed.
 */
#include "platform/log/message_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace plog {
namespace {

// A type that is text only through its description(), which %@ uses and %s refuses.
struct Contact {
  std::string name;
  std::string description() const { return "Contact(" + name + ")"; }
};

struct Case {
  std::string label;
  std::string result;
  std::string expected;
};

// How %p looks is up to the C library, so the expected text comes from the same library.
std::string printfPointer(const void* pointer) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%p", pointer);
  return buffer;
}

TEST(MessageFormat, ConversionsOverTheirOwnTypes) {
  int value = 0;
  const char* nullText = nullptr;
  // Signed values are read as unsigned at the width of the type passed: -1 as a short gives ffff
  // under %x, where C's promotion to int would give ffffffff.
  const Case cases[] = {
      {"object text", format("%@ and %@", std::string("a"), "b"), "a and b"},
      {"object number", format("n=%@ u=%@ f=%@", -3, 7u, 1.5), "n=-3 u=7 f=1.5"},
      {"description", format("<%@>", Contact{"Ann"}), "<Contact(Ann)>"},
      {"padded object", format("[%-6@][%6@]", "ab", "cd"), "[ab    ][    cd]"},
      {"decimal", format("%d %i %D", 42, -7, 3LL), "42 -7 3"},
      {"width and zeros", format("[%5d][%-5d][%05d][%+d]", 42, 42, 42, 42),
       "[   42][42   ][00042][+42]"},
      {"length characters ignored", format("%ld %lld %hd %qd %zu", 1L, 2LL, 3, 4, std::size_t{5}),
       "1 2 3 4 5"},
      {"unsigned of the value's own width", format("%u %x", -1, static_cast<short>(-1)),
       "4294967295 ffff"},
      {"unsigned 64-bit", format("%llu", static_cast<long long>(-1)), "18446744073709551615"},
      {"hex and octal", format("%x %X %#x %o %O", 255, 255, 255, 8, 8), "ff FF 0xff 10 10"},
      {"floating", format("%.2f %e %g %G", 3.14159, 1500.0, 0.5, 1e20),
       "3.14 1.500000e+03 0.5 1E+20"},
      {"integer as floating", format("%.1f", 2), "2.0"},
      {"characters", format("%c%c %C", 'o', 'k', 0x263A), "ok \u263A"},
      {"text", format("%s|%.3s|%5s|%-5s|", std::string("hello"), "hello", "ab", "ab"),
       "hello|hel|   ab|ab   |"},
      {"null text", format("%s %@", nullText, nullText), "(null) (null)"},
      {"percent", format("100%% of %d", 3), "100% of 3"},
      {"pointer", format("%p", &value), printfPointer(&value)},
      {"unicode text passes through", format("%@", "Zoë"), "Zoë"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.label;
}

TEST(MessageFormat, WrongOrMissingArgumentsNeverShowAnotherType) {
  // The marker names the conversion and leaves out the value, so "secret" does not appear in the
  // output.
  const Case cases[] = {
      {"text for a number", format("%d!", "secret"), "<wrong argument for %d>!"},
      {"number for text", format("%s!", 12), "<wrong argument for %s>!"},
      {"floating for an integer", format("%x", 1.5), "<wrong argument for %x>"},
      {"object for text", format("%s", Contact{"Ann"}), "<wrong argument for %s>"},
      {"number for a pointer", format("%p", 1), "<wrong argument for %p>"},
      {"missing", format("%@ and %@", "one"), "one and <missing argument>"},
      {"extra arguments are left out", format("only %d", 1, 2, "three"), "only 1"},
      {"no arguments", format("plain %@ text"), "plain <missing argument> text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.label;
}

TEST(MessageFormat, UnknownConversionsStayAsWrittenAndTakeNoArgument) {
  // In "%y %d" the 5 goes to %d, which shows that the unknown conversion before it used up no
  // argument.
  const Case cases[] = {
      {"trailing percent", format("50%", 1), "50%"},
      {"unknown conversion", format("%y %d", 5), "%y 5"},
      {"star width", format("%*d %d", 5), "%*d 5"},
      {"dangling length", format("%l", 5), "%l"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.label;
}

TEST(MessageFormat, HugeWidthIsNotCutShort) {
  // The result is 299 spaces and the digit, so a fixed buffer of, say, 256 characters would cut it
  // off.
  auto result = format("%300d", 1);
  ASSERT_EQ(result.size(), 300u);
  EXPECT_EQ(result.back(), '1');
}

TEST(MessageFormat, HookSeesEachRenderedArgumentAtItsConversion) {
  // Static so that the hook can reach it without a capture, and cleared because it would keep its
  // entries if the test were repeated.
  static std::vector<std::size_t> offsets;
  offsets.clear();
  const FormatArg arguments[] = {FormatArg("a"), FormatArg(2)};
  auto result = formatMessage("x%@y%d", arguments,
                              [](std::string_view, std::size_t at, std::string& rendered) {
                                offsets.push_back(at);
                                // The hook may change the rendered text in place, and the changed
                                // text is what goes into the result.
                                rendered = "[" + rendered + "]";
                              });
  EXPECT_EQ(result, "x[a]y[2]");
  // The offsets count in the format, not in the output: the percent signs of "x%@y%d" are at 1 and
  // 4, while "[2]" begins at 5 in the result.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{1, 4}));
}

}  // namespace
}  // namespace plog
