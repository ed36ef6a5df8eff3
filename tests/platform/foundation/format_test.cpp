/*
 * Checks the printf-style formatter, its tolerant twin for log lines, and the log built on them.
 * ns::format returns a result that carries an error for any mismatch, while ns::formatText returns
 * text in every case and marks the mistake in place. Correct formats run through both and must
 * give the same text; wrong ones have a table for each, since the two differ there. The last tests
 * cover the hook on rendered arguments, the measuring of one conversion and the line logged for a
 * bad format.
 */
#include "platform/foundation/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"

namespace {

// An object argument for %@ with a fixed text of seven characters, so a width of 10 must add three
// spaces.
class Named : public objc::Object {
 public:
  Named() : objc::Object(nullptr) {}
  std::string description() const override { return "<Named>"; }
};

struct Case {
  std::string expected;
  ns::Result<std::string> actual;
  std::string text;  // the same through formatText
};

// One row, formatted by both entry points.
template <typename... Args>
Case row(std::string expected, std::string_view format, const Args&... args) {
  // Both calls run while the table is being built, so a failure shows only when the loop checks
  // the row.
  return {std::move(expected), ns::format(format, args...), ns::formatText(format, args...)};
}

// Not an object of the runtime, just a type with a description() member, which is enough for %@.
// For %s it is still a wrong argument.
struct Described {
  std::string name;
  std::string description() const { return "Described(" + name + ")"; }
};

TEST(Format, ConversionsWithFlagsWidthPrecisionAndLengths) {
  const auto object = std::make_shared<Named>();
  const objc::Id none;
  const std::string text = "abc";
  const ns::Value value(ns::Array{ns::Value(1), ns::Value("b")});
  // Length modifiers cut the value: %hu keeps the low 16 bits of 70000, which is 70000 - 65536 =
  // 4464, and %hhd turns 255 into -1. A short of -1 is widened first, so %x prints ffffffff and
  // %hx prints ffff. Precision applies before width, so %-3.2s makes "ab" from "abc" and pads it
  // to three. A negative star width aligns left: -3 with 9 gives "9" and two spaces. In %2$*1$@
  // the width is argument 1 and the text argument 2.
  const Case cases[] = {
      row("plain 100%", "plain 100%%"),
      row("42 -7 +5 |  7|7  |007", "%d %i %+d |%3d|%-3d|%03d", 42, -7, 5, 7, 7, 7),
      row("4294967295 ff FF 17 0x1f", "%u %x %X %o %#x", -1, 255, 255, 15, 31),
      row("5000000000 5000000000 18446744073709551615", "%ld %lld %llu", std::int64_t{5000000000},
          std::int64_t{5000000000}, UINT64_MAX),
      row("-1 255 70000 7", "%hhd %hhu %zu %qd", 255, -1, std::size_t{70000}, 7),
      row("4464", "%hu", 70000),
      row("4294967295 ffffffff ffff", "%u %x %hx", -1, static_cast<short>(-1),
          static_cast<short>(-1)),
      row("5000000000 5000000000 70000", "%D %U %O", std::int64_t{5000000000},
          std::uint64_t{5000000000}, 070000),
      row("3.14 3.141593 1.50e+02 1.5E+02 0.0001 1e+06", "%.2f %f %.2e %.1E %g %g", 3.14159,
          3.1415926, 150.0, 150.0, 0.0001, 1e6),
      row("A|  x| \u263A", "%c|%3c| %C", 'A', 'x', 0x263A),
      row("abc|  abc|ab |(null)", "%s|%5s|%-3.2s|%s", "abc", text, "abc",
          static_cast<const char*>(nullptr)),
      row("<Named> (null) abc", "%@ %@ %@", object, none, text),
      row("MRPSidebarModule_MRP", "%@%@", std::string("MRPSidebarModule"),
          std::string_view("_MRP")),
      row("(\n    1,\n    b\n)", "%@", value),
      row("[   <Named>]", "[%10@]", object),
      row("<Described(Ann)> [ab    ][    cd]", "<%@> [%-6@][%6@]", Described{"Ann"}, "ab", "cd"),
      row("n=-3 u=7 f=1.5 s=text", "n=%@ u=%@ f=%@ s=%@", -3, 7u, 1.5, "text"),
      row("1 0", "%d %d", true, false),
      row("  7|8  |ab|9  ", "%*d|%-*d|%.*s|%*d", 3, 7, 3, 8, 2, "abc", -3, 9),
      row("b a b", "%2$@ %1$@ %2$@", "a", "b"),
      row("[  x]", "[%2$*1$@]", 3, "x"),
      row("Zo\u00EB", "%@", "Zo\u00EB"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Stops before the result is read, since a failed one holds no text.
    ASSERT_TRUE(c.actual.ok()) << c.actual.error();
    EXPECT_EQ(*c.actual, c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(Format, PointersPrintTheirAddress) {
  const auto object = std::make_shared<Named>();
  char expected[32];
  // The address changes from run to run, so the C library supplies the expected text. It is the
  // address of the object itself, not of the shared pointer holding it.
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(object.get()));
  EXPECT_EQ(*ns::format("%p", object), expected);
  int local = 0;
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(&local));
  EXPECT_EQ(*ns::format("%p", &local), expected);
}

TEST(Format, MismatchesAndMissingArgumentsGiveErrors) {
  const auto object = std::make_shared<Named>();
  int local = 0;
  struct Bad {
    std::string what;
    ns::Result<std::string> result;
    // Only a fragment is compared, so the rest of the message may change freely.
    std::string mentions;
  };
  // Too many arguments are an error as well as too few, and in "%2$d" the first argument counts as
  // unused. A star takes an argument of its own: "%.*s" with only 3 uses it as the precision and
  // then misses argument 2. 5000000000 does not fit in 32 bits, so %d asks for a length instead of
  // cutting it.
  const Bad cases[] = {
      {"string for %d", ns::format("%d", "text"), "needs an integer"},
      {"real for %d", ns::format("%d", 1.5), "needs an integer"},
      {"integer for %f", ns::format("%f", 3), "needs a real"},
      {"pointer for %@", ns::format("%@", &local), "needs an object"},
      {"object for %s", ns::format("%s", object), "needs a C string"},
      {"integer for %s", ns::format("%s", 65), "needs a C string"},
      {"integer for %p", ns::format("%p", 1), "needs a pointer"},
      {"64-bit value for %d", ns::format("%d", std::int64_t{5000000000}), "64-bit length"},
      {"huge unsigned for %d", ns::format("%d", UINT64_MAX), "64-bit length"},
      {"missing", ns::format("%d and %d", 1), "missing argument 2"},
      {"unused", ns::format("%d", 1, 2), "unused"},
      {"unknown", ns::format("%y", 1), "unknown conversion"},
      {"text for a star width", ns::format("%*d", "3", 1), "'*' of %d needs an integer"},
      {"missing star precision", ns::format("%.*s", 3), "missing argument 2"},
      {"mixed positions", ns::format("%1$d %d", 1, 2), "mixed"},
      {"unused position", ns::format("%2$d", 1, 2), "unused"},
      {"dangling", ns::format("100%"), "ends inside"},
      {"huge width", ns::format("%999999999d", 1), "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.ok());
    EXPECT_NE(c.result.error().find(c.mentions), std::string::npos) << c.result.error();
  }
}

// formatText, for log lines: the same conversions, with every mistake written in place and never
// the value of an argument read as another type.
TEST(FormatText, MistakesAreWrittenInPlaceWithoutTheValue) {
  struct TextCase {
    std::string what;
    std::string result;
    std::string expected;
  };
  // A wrong argument is still used up, so the ones after it stay in step: in "%*d %@" both "w" and
  // 5 are taken and %@ gets "next". An unknown conversion takes none, so in "%y %d" the 5 goes to
  // %d. A numbered position does not move the running one: after %2$@ the plain conversions start
  // at "a".
  const TextCase cases[] = {
      {"text for a number", ns::formatText("%d!", "secret"), "<wrong argument for %d>!"},
      {"number for text", ns::formatText("%s!", 12), "<wrong argument for %s>!"},
      {"real for an integer", ns::formatText("%x", 1.5), "<wrong argument for %x>"},
      {"integer for a real", ns::formatText("%.1f", 2), "<wrong argument for %f>"},
      {"value for text", ns::formatText("%s", Described{"Ann"}), "<wrong argument for %s>"},
      {"number for a pointer", ns::formatText("%p", 1), "<wrong argument for %p>"},
      {"64-bit value without a length", ns::formatText("%d", std::int64_t{5000000000}),
       "<wrong argument for %d>"},
      {"text for a star width, value still taken", ns::formatText("%*d %@", "w", 5, "next"),
       "<wrong argument for %d> next"},
      {"missing", ns::formatText("%@ and %@", "one"), "one and <missing argument>"},
      {"extra arguments are left out", ns::formatText("only %d", 1, 2, "three"), "only 1"},
      {"no arguments", ns::formatText("plain %@ text"), "plain <missing argument> text"},
      {"trailing percent", ns::formatText("50%", 1), "50%"},
      {"unknown conversion takes no argument", ns::formatText("%y %d", 5), "%y 5"},
      {"dangling length", ns::formatText("%l", 5), "%l"},
      {"mixed positions", ns::formatText("%2$@ %@ %@", "a", "b"), "b a b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.what;
}

// The expected text is 299 spaces and a digit. Checking the last character as well as the size
// catches a result whose end was lost.
TEST(FormatText, HugeWidthIsNotCutShort) {
  auto result = ns::formatText("%300d", 1);
  ASSERT_EQ(result.size(), 300u);
  EXPECT_EQ(result.back(), '1');
}

TEST(FormatText, HookSeesEachRenderedArgumentAtItsConversion) {
  // Static so that the hook can reach it without a capture, and cleared because it would keep its
  // entries if the test were repeated in one process.
  static std::vector<std::size_t> offsets;
  offsets.clear();
  const ns::FormatArg arguments[] = {ns::FormatArg("a"), ns::FormatArg(2)};
  auto result = ns::formatArgsText("x%@y%d", arguments,
                                   [](std::string_view, std::size_t at, std::string& rendered) {
                                     offsets.push_back(at);
                                     // The hook edits the text in place, and the edited form goes
                                     // into the result.
                                     rendered = "[" + rendered + "]";
                                   });
  EXPECT_EQ(result, "x[a]y[2]");
  // Offsets count in the format, not in the output: the second conversion starts at 4 in "x%@y%d",
  // although its text starts at 5 in the result.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{1, 4}));
}

TEST(Format, ConversionLengthIsTheWholeConversion) {
  // The length runs from the percent sign through the conversion letter, so "%zu!" gives 3 without
  // the exclamation mark. Unknown and unfinished conversions give no length.
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"%@", 2},   {"%hhd", 4}, {"%-08.3lf", 8}, {"%*.*s", 5}, {"%1$@", 4}, {"%*2$d", 5}, {"%%", 2},
      {"%zu!", 3}, {"%y", {}},  {"%5", {}},      {"%l", {}},   {"%", {}},   {"%1$", {}},
  };
  for (const auto& [format, length] : cases)
    EXPECT_EQ(ns::conversionLength(format, 0), length) << format;
}

TEST(Log, FormatsAndReportsMismatchesInTheLog) {
  // Made before the first log call, because the lines are read back from it.
  ns::LogCapture log;
  ns::log("Loaded %@ %d", std::string("bundle"), 2);
  ns::log("bad %d", "text");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Loaded bundle 2");
  EXPECT_NE(lines[1].find("format error"), std::string::npos);
  // A bad call still yields one line, which carries the original format so that the call can be
  // found.
  EXPECT_NE(lines[1].find("bad %d"), std::string::npos);
}

}  // namespace
