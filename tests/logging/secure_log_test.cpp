/*
 * Checks that values marked with a star before their conversion never reach the log text. A format
 * such as "*%@" is first rewritten so that the conversion stands between "<[*" and "*]>", then the
 * arguments are filled in, and at last each marked span is replaced by "<****>". A format that
 * cannot be scanned, or a span left open, yields one fixed text and a report to the system log
 * that names the format but no value. The first tests take these steps one at a time, the later
 * ones run the whole path and the call that queues the result.
 */
#include "logging/secure_log.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/foundation/clock.h"
#include "platform/log/system_log.h"
#include "tests/logging/capture.h"

namespace qvl {
namespace {

using testing::capturedLines;
constexpr std::string_view kBad = ODRLogSetup::kBadFormatMessage;

// Runs the whole masking without the queue. It needs at least one argument, as an array cannot be
// built from an empty list.
template <class... Args>
std::string secure(std::string_view format, const Args&... args) {
  const ns::FormatArg captured[] = {ns::FormatArg(args)...};
  return ODRLogSetup::secureText(format, captured);
}

// Collects what reaches the system log while it lives.
class SystemLogCapture {
 public:
  // Puts its own sink in place and remembers the one before. The sink refers to this object, so
  // the object must outlive any report sent to it; the destructor hands the old sink back.
  // Captures that overlap must end in reverse order.
  SystemLogCapture() {
    previous_ = plog::setSystemLogSink([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
    });
  }
  ~SystemLogCapture() { plog::setSystemLogSink(previous_); }
  // Returns a copy taken under the lock that the sink also holds while it adds a line, so a report
  // from another thread cannot disturb the reading.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  plog::SystemLogSink previous_;
};

struct TextCase {
  const char* input;
  std::string expected;
};

// Holds a finished result, so the masking already runs while the table is being built.
struct ResultCase {
  std::string result;
  std::string expected;
};

TEST(PreMarkedSecureFormat, WrapsEveryMarkedConversionWhole) {
  SystemLogCapture reports;
  // The span has to take in the whole conversion, with flags, width, length and a star width:
  // "n=*%ld!" becomes "n=<[*%ld*]>!", and closing after the "l" would break it. A star marks only
  // when a conversion follows directly, so "*%%" and "* %d" are left alone.
  const TextCase cases[] = {
      {"Removed load id:*%@", "Removed load id:<[*%@*]>"},
      {"*%@ first", "<[*%@*]> first"},
      {"*%@*%@", "<[*%@*]><[*%@*]>"},
      {"a *%@ b %@ c", "a <[*%@*]> b %@ c"},
      {"n=*%ld!", "n=<[*%ld*]>!"},
      {"n=*%lld", "n=<[*%lld*]>"},
      {"*%zu", "<[*%zu*]>"},
      {"*%-8.3f|", "<[*%-8.3f*]>|"},
      {"*%hd.", "<[*%hd*]>."},
      {"*%qd", "<[*%qd*]>"},
      {"*%hhd", "<[*%hhd*]>"},
      {"*%*d|", "<[*%*d*]>|"},
      {"*%.*s|", "<[*%.*s*]>|"},
      {"*%1$@ %2$@", "<[*%1$@*]> %2$@"},
      {"100*%% *%d", "100*%% <[*%d*]>"},
      {"no marks %@ * %d", "no marks %@ * %d"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ODRLogSetup::preMarkedSecureFormat(c.input), c.expected) << c.input;
  EXPECT_TRUE(reports.lines().empty());
}

TEST(PreMarkedSecureFormat, ConversionCutOffByTheEndIsABadFormat) {
  // The first four stop before a conversion letter comes; the last has a letter that is no
  // conversion. Rewriting stops for the whole format, even though a valid "%@" follows.
  for (const char* format :
       {"ends in *%", "width only *%5", "length only *%l", "half *%h", "unknown *%y %@"}) {
    // Made anew for each format, so the list compared below holds the report of this one alone.
    SystemLogCapture reports;
    EXPECT_EQ(ODRLogSetup::preMarkedSecureFormat(format), kBad) << format;
    EXPECT_EQ(
        reports.lines(),
        (std::vector<std::string>{"Bad format during Secure Scan Reformat: original format is:" +
                                  std::string(format)}));
  }
}

TEST(ReplaceMarkedFormat, MasksEverySpan) {
  // A span runs from the first opening marker to the next closing one, so a second opening inside
  // it is masked along with the rest. A closing marker with no opening before it is ordinary text,
  // and an empty span is still replaced.
  const TextCase cases[] = {
      {"id:<[*abc*]>", "id:<****>"},
      {"<[*a*]> and <[*b*]>", "<****> and <****>"},
      {"<[*a*]><[*b*]>", "<****><****>"},
      {"<[**]>", "<****>"},
      {"open <[* inside <[*x*]> tail", "open <****> tail"},
      {"no markers *]> here", "no markers *]> here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ODRLogSetup::replaceMarkedFormat(c.input, "format"), c.expected) << c.input;
  }
}

TEST(SecureLog, HidesMarkedValuesAndShowsTheRest) {
  // Must stand before the table, since the calls in it are what could send a report.
  SystemLogCapture reports;
  // The last row has no star at all: markers that arrive inside a plain value are treated like
  // those from the format, so that part of the value is hidden too.
  const ResultCase cases[] = {
      {secure("Removed load id:*%@", "abc"), "Removed load id:<****>"},
      {secure("Customer is:%@ with email:*%@", "Ann", "ann@example.com"),
       "Customer is:Ann with email:<****>"},
      {secure("*%@ at the start", "secret"), "<****> at the start"},
      {secure("pair:*%@*%@.", "one", "two"), "pair:<****><****>."},
      {secure("long:*%ld short:*%hd", 1234567890L, 7), "long:<****> short:<****>"},
      {secure("%d of *%@", 3, "x"), "3 of <****>"},
      {secure("plain %@", "shown"), "plain shown"},
      {secure("value:%@", "a <[*hidden*]> b"), "value:a <****> b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, c.expected);
  EXPECT_TRUE(reports.lines().empty());
}

// Every conversion form the formatter reads, marked, before an unmarked "%@": the marked
// conversion takes all of its arguments inside its span, so the next conversion shows the next
// argument and no form of the secret reaches the text.
struct MarkedCase {
  const char* label;
  std::string text;
  std::vector<std::string> secretForms;  // how the marked value would read in clear
};

// Prints the label instead of the raw struct when a row is traced on failure.
void PrintTo(const MarkedCase& c, std::ostream* out) {
  *out << c.label;
}

// Puts an unmarked argument after the secret. If the marked conversion took one argument too few
// or too many, "user:" would no longer be followed by "ann".
template <class... Secret>
MarkedCase marked(const char* label, const char* conversion, std::vector<std::string> forms,
                  const Secret&... secret) {
  auto format = std::string("code:*") + conversion + " user:%@";
  return {label, secure(format, secret..., "ann"), std::move(forms)};
}

TEST(SecureLog, EveryMarkedConversionFormTakesItsArgumentsInsideItsSpan) {
  SystemLogCapture reports;
  // Serves only to give the pointer row an address.
  int local = 0;
  const auto object = std::string("obj-4242");
  // The numbers are chosen so that the clear form is known: 0x1092 and octal 10222 are both 4242.
  // The char length rows use 66, because 4242 does not fit into a char. Star rows pass the width
  // or precision ahead of the value, as in 9, 4242, and both must be used up inside the span.
  const MarkedCase cases[] = {
      marked("object", "%@", {"4242"}, "4242"),
      marked("object padded", "%-12@", {"4242"}, "4242"),
      marked("number as object", "%@", {"4242"}, 4242),
      marked("text", "%s", {"obj-4242"}, object),
      marked("text upper", "%S", {"obj-4242"}, object),
      marked("text precision", "%.3s", {"obj"}, object),
      marked("decimal", "%d", {"4242"}, 4242),
      marked("integer", "%i", {"4242"}, 4242),
      marked("long decimal", "%D", {"4242"}, 4242L),
      marked("flags and width", "%-+08d", {"4242"}, 4242),
      marked("char length", "%hhd", {"66"}, 66),
      marked("char length unsigned", "%hhu", {"66"}, 66),
      marked("short length", "%hd", {"4242"}, 4242),
      marked("short length unsigned", "%hu", {"4242"}, 4242),
      marked("long length", "%ld", {"4242"}, 4242L),
      marked("long long length", "%lld", {"4242"}, 4242LL),
      marked("quad length", "%qd", {"4242"}, 4242LL),
      marked("size length", "%zu", {"4242"}, std::size_t{4242}),
      marked("intmax length", "%jd", {"4242"}, std::intmax_t{4242}),
      marked("ptrdiff length", "%td", {"4242"}, std::ptrdiff_t{4242}),
      marked("unsigned", "%u", {"4242"}, 4242u),
      marked("long unsigned", "%U", {"4242"}, 4242u),
      marked("long unsigned length", "%lu", {"4242"}, 4242ul),
      marked("hex", "%x", {"1092"}, 0x1092),
      marked("hex upper with prefix", "%#X", {"1092"}, 0x1092),
      marked("short hex", "%hx", {"1092"}, 0x1092),
      marked("octal", "%o", {"10222"}, 010222),
      marked("long octal", "%O", {"10222"}, 010222),
      marked("character", "%c", {"B"}, 'B'),
      marked("character padded", "%5c", {"B"}, 'B'),
      marked("unicode character", "%C", {"\u263A"}, 0x263A),
      marked("real", "%f", {"42.25"}, 42.25),
      marked("real upper", "%F", {"42.25"}, 42.25),
      marked("real precision", "%.2f", {"42.25"}, 42.25),
      marked("long double length", "%Lf", {"42.25"}, 42.25),
      marked("exponent", "%e", {"4.225"}, 42.25),
      marked("exponent upper", "%E", {"4.225"}, 42.25),
      marked("shortest", "%g", {"42.25"}, 42.25),
      marked("shortest upper", "%G", {"42.25"}, 42.25),
      marked("hex real", "%a", {"0x1.5"}, 42.25),
      marked("hex real upper", "%A", {"0X1.5"}, 42.25),
      marked("pointer", "%p", {"0x"}, &local),
      marked("star width", "%*d", {"4242"}, 9, 4242),
      marked("star precision", "%.*s", {"obj"}, 3, object),
      marked("star width and precision", "%*.*f", {"42.2"}, 12, 1, 42.25),
      marked("star width of a long", "%-*ld", {"4242"}, 9, 4242L),
      marked("star width after flags", "%0*hhd", {"66"}, 9, 66),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    // Compared as a whole, so a wrong argument after the span fails as well as a leak; the loop
    // below then names the form that leaked.
    EXPECT_EQ(c.text, "code:<****> user:ann");
    for (const auto& form : c.secretForms)
      EXPECT_EQ(c.text.find(form), std::string::npos) << form;
  }
  // Positions: the marked argument is the one its position names, wherever it stands.
  EXPECT_EQ(secure("code:*%1$@ user:%2$@", "4242", "ann"), "code:<****> user:ann");
  // The marked conversion stands last but takes the first argument.
  EXPECT_EQ(secure("user:%2$@ code:*%1$hhd", 66, "ann"), "user:ann code:<****>");
  // The value is argument 2 and its width argument 1, so 9 sets the width and 4242 is hidden.
  EXPECT_EQ(secure("code:*%2$*1$d user:%3$@", 9, 4242, "ann"), "code:<****> user:ann");
  // The same with a precision: 3 cuts "secret" to "sec", and that shortened text must be hidden
  // too.
  EXPECT_EQ(secure("code:*%2$.*1$s user:%3$@", 3, "secret", "ann"), "code:<****> user:ann");
  EXPECT_TRUE(reports.lines().empty());
}

// The values imitate the closing marker, whole, repeated or in pieces. Ending the span at the
// first "*]>" found in the value would leave "SECRET" in the text.
TEST(SecureLog, MarkedValueHoldingMarkersNeverEndsItsSpanEarly) {
  const char* values[] = {"ab*]>SECRET",      "*]>SECRET",     "SECRET*]>",
                          "*]>*]>SECRET*]>",  "x*]*]>>SECRET", "<[*SECRET",
                          "<[*a*]>SECRET*]>", "*]>SECRET<[*",  "*]SECRET>"};
  for (const char* value : values) {
    EXPECT_EQ(secure("token:*%@ end", value), "token:<****> end") << value;
    EXPECT_EQ(secure("token:*%s end", std::string(value)), "token:<****> end") << value;
    // Two spans side by side must still give two masks, so a closing marker in the first value
    // must not merge or split them.
    EXPECT_EQ(secure("*%@*%@", value, value), "<****><****>") << value;
  }
}

TEST(SecureLog, OpenMarkerInAValueBeforeAMarkedSpanIsMaskedWithIt) {
  // The filled text has an opening marker in the name, and the span begins there. It runs on to
  // the next closing marker, so the words between and the token vanish in one mask: too much is
  // hidden rather than too little.
  EXPECT_EQ(secure("name:%@ token:*%@", "<[*Ann", "SECRETVALUE"), "name:<****>");
}

// An opening marker without an end leaves no way to tell where hidden text stops, so the whole
// text is given up, even the part that was masked correctly.
TEST(SecureLog, UnclosedMarkerInAValueGivesTheBadFormatAndReportsTheFormatOnly) {
  SystemLogCapture reports;
  // The marked value is wrapped and closed; the open marker in the later value never is.
  EXPECT_EQ(secure("token:*%@ name:%@", "SECRETVALUE", "<[*Ann"), kBad);
  auto lines = reports.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Bad format during Secure Scan Reformat: original format is:token:*%@ name:%@");
  // The report goes to the system log in clear, so it must show the format's conversions and not
  // the values put in their place.
  EXPECT_EQ(lines[0].find("SECRETVALUE"), std::string::npos);
}

// For the full call, which puts a message on the logging queue. The capture is emptied before each
// test, so counts start at 0.
class SecureLogCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::Clock::shared().useVirtualTime(1766113140);
    capturedLines().clear();
  }
  // The level mask is shared by the process; a test that turned debug on would otherwise change
  // the tests after it.
  void TearDown() override { MRPLogSetup::setDebugLevel(7); }

  // Waits for the queue first, so an empty result means that nothing was logged and not that it is
  // still on its way.
  std::vector<plog::LogMessage> queued() {
    flushLogs();
    return capturedLines().messages();
  }
};

// The level comes from the argument: a debug line is queued with 15 although the test never raises
// the global mask. An empty any ends up as a message without a tag.
TEST_F(SecureLogCall, QueuesTheMaskedTextWithItsFields) {
  ODRLogSetup::secureLog(true, 15, kLogFlagDebug, kLogContextMasked, "src/Rec.cpp", "send", 77,
                         std::any(), "Removed load id:*%@", "abc");
  auto messages = queued();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Removed load id:<****>");
  EXPECT_EQ(messages[0].level, 15u);
  EXPECT_EQ(messages[0].flag, kLogFlagDebug);
  EXPECT_EQ(messages[0].context, kLogContextMasked);
  EXPECT_STREQ(messages[0].file, "src/Rec.cpp");
  EXPECT_STREQ(messages[0].function, "send");
  EXPECT_EQ(messages[0].line, 77u);
  EXPECT_EQ(messages[0].options, 0u);
  EXPECT_FALSE(messages[0].tag.has_value());
}

// The context decides whether stars are marks. With the ordinary one the format is used as it
// stands, so the star is printed and the value is shown.
TEST_F(SecureLogCall, WithoutTheMaskedContextTheStarIsAnOrdinaryCharacter) {
  ODRLogSetup::secureLog(true, 7, kLogFlagInfo, kLogContextOrdinary, "f", "g", 1, std::any(),
                         "Removed load id:*%@", "abc");
  auto messages = queued();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Removed load id:*abc");
}

TEST_F(SecureLogCall, AbsentFormatQueuesNothing) {
  SystemLogCapture reports;
  // A typed variable, so that the call gets a null character pointer; the second call covers the
  // other way to give no format. Neither counts as a bad format, so nothing is reported.
  const char* none = nullptr;
  ODRLogSetup::secureLog(true, 7, kLogFlagInfo, kLogContextMasked, "f", "g", 1, std::any(), none,
                         "abc");
  ODRLogSetup::secureLog(false, 7, kLogFlagInfo, kLogContextMasked, "f", "g", 1, std::any(),
                         std::nullopt);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(reports.lines().empty());
}

// The line is not dropped: the fixed text is queued in its place, without the value "abc", and the
// format is reported once.
TEST_F(SecureLogCall, BadFormatQueuesTheFixedText) {
  SystemLogCapture reports;
  ODRLogSetup::secureLog(true, 7, kLogFlagInfo, kLogContextMasked, "f", "g", 1, std::any(),
                         "broken *%", "abc");
  auto messages = queued();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, kBad);
  EXPECT_EQ(reports.lines().size(), 1u);
}

// The macro checks the flag against the level mask: debug is 8, which 7 lacks and 15 contains. The
// first line is therefore never queued, and the count of 1 below covers the second alone.
TEST_F(SecureLogCall, MacroPassesTheLevelMaskFlagAndMaskedContext) {
  QVL_LOG_SECURE(kLogFlagDebug, "hidden:*%@", "x");
  EXPECT_TRUE(queued().empty()) << "debug is off at the initial level mask";
  MRPLogSetup::setDebugLevel(15);
  QVL_LOG_SECURE(kLogFlagDebug, "shown:%@ hidden:*%@", "a", "x");
  auto messages = queued();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "shown:a hidden:<****>");
  // The mask's value at the call is passed on as the message's level.
  EXPECT_EQ(messages[0].level, 15u);
  EXPECT_EQ(messages[0].flag, kLogFlagDebug);
  EXPECT_EQ(messages[0].context, kLogContextMasked);
  EXPECT_STREQ(messages[0].function, "TestBody");
}

}  // namespace
}  // namespace qvl
