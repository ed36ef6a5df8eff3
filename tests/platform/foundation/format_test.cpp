#include "platform/foundation/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/foundation/log.h"

namespace {

class Named : public objc::Object {
 public:
  Named() : objc::Object(nullptr) {}
  std::string description() const override { return "<Named>"; }
};

struct Case {
  std::string expected;
  ns::Result<std::string> actual;
};

TEST(Format, ConversionsWithFlagsWidthPrecisionAndLengths) {
  const auto object = std::make_shared<Named>();
  const objc::Id none;
  const std::string text = "abc";
  const ns::Value value(ns::Array{ns::Value(1), ns::Value("b")});
  const Case cases[] = {
      {"plain 100%", ns::format("plain 100%%")},
      {"42 -7 +5 |  7|7  |007", ns::format("%d %i %+d |%3d|%-3d|%03d", 42, -7, 5, 7, 7, 7)},
      {"4294967295 ff FF 17 0x1f", ns::format("%u %x %X %o %#x", -1, 255, 255, 15, 31)},
      {"5000000000 5000000000 18446744073709551615",
       ns::format("%ld %lld %llu", std::int64_t{5000000000}, std::int64_t{5000000000}, UINT64_MAX)},
      {"-1 255 70000 7", ns::format("%hhd %hhu %zu %qd", 255, -1, std::size_t{70000}, 7)},
      {"4464", ns::format("%hu", 70000)},
      {"3.14 3.141593 1.50e+02 1.5E+02 0.0001 1e+06",
       ns::format("%.2f %f %.2e %.1E %g %g", 3.14159, 3.1415926, 150.0, 150.0, 0.0001, 1e6)},
      {"A|  x|", ns::format("%c|%3c|", 'A', 'x')},
      {"abc|  abc|ab |(null)",
       ns::format("%s|%5s|%-3.2s|%s", "abc", text, "abc", static_cast<const char*>(nullptr))},
      {"<Named> (null) abc", ns::format("%@ %@ %@", object, none, text)},
      {"MRPSidebarModule_MRP",
       ns::format("%@%@", std::string("MRPSidebarModule"), std::string_view("_MRP"))},
      {"(\n    1,\n    b\n)", ns::format("%@", value)},
      {"[   <Named>]", ns::format("[%10@]", object)},
      {"1 0", ns::format("%d %d", true, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_TRUE(c.actual.ok()) << c.actual.error();
    EXPECT_EQ(*c.actual, c.expected);
  }
}

TEST(Format, PointersPrintTheirAddress) {
  const auto object = std::make_shared<Named>();
  char expected[32];
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(object.get()));
  EXPECT_EQ(*ns::format("%p", object), expected);
  int local = 0;
  std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(&local));
  EXPECT_EQ(*ns::format("%p", &local), expected);
}

TEST(Format, MismatchesAndMissingArgumentsGiveErrors) {
  const auto object = std::make_shared<Named>();
  struct Bad {
    std::string what;
    ns::Result<std::string> result;
    std::string mentions;
  };
  const Bad cases[] = {
      {"string for %d", ns::format("%d", "text"), "needs an integer"},
      {"real for %d", ns::format("%d", 1.5), "needs an integer"},
      {"integer for %f", ns::format("%f", 3), "needs a real"},
      {"integer for %@", ns::format("%@", 3), "needs an object"},
      {"C string for %@", ns::format("%@", "text"), "needs an object"},
      {"object for %s", ns::format("%s", object), "needs a C string"},
      {"integer for %s", ns::format("%s", 65), "needs a C string"},
      {"integer for %p", ns::format("%p", 1), "needs a pointer"},
      {"64-bit value for %d", ns::format("%d", std::int64_t{5000000000}), "64-bit length"},
      {"huge unsigned for %d", ns::format("%d", UINT64_MAX), "64-bit length"},
      {"missing", ns::format("%d and %d", 1), "missing argument 2"},
      {"unused", ns::format("%d", 1, 2), "unused"},
      {"unknown", ns::format("%y", 1), "unknown conversion"},
      {"star", ns::format("%*d", 3, 1), "not supported"},
      {"dangling", ns::format("100%"), "ends inside"},
      {"huge width", ns::format("%999999999d", 1), "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.ok());
    EXPECT_NE(c.result.error().find(c.mentions), std::string::npos) << c.result.error();
  }
}

TEST(Log, FormatsAndReportsMismatchesInTheLog) {
  ns::LogCapture log;
  ns::log("Loaded %@ %d", std::string("bundle"), 2);
  ns::log("bad %d", "text");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Loaded bundle 2");
  EXPECT_NE(lines[1].find("format error"), std::string::npos);
  EXPECT_NE(lines[1].find("bad %d"), std::string::npos);
}

}  // namespace
