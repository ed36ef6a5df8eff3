// Which address of a message the CRM is asked about: the own-address rule, the built-in lookup
// rules in their order, their dictionary forms and the limits of the body expression.

#include "plugin/crm/lookup_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/mail/account.h"
#include "platform/objc/runtime.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/rule_controller.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/support/temp_home.h"

namespace {

using qv::crm::LookupRule;
using qv::crm::RuleController;

// Registering at namespace scope puts the environment in place before the tests run. GoogleTest
// takes ownership of the pointer and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

std::string readFile(const std::filesystem::path& path) {
  // Binary mode hands over the bytes as stored, line ends included. A file that cannot be opened
  // gives an empty string, which messageFromFixture reports.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The fixtures are looked up beside this source file, so the tests need the source tree at run
// time. If __FILE__ is a relative path, the working directory matters too.
std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "lookup_rules" / name;
}

// A function that returns a value cannot use ASSERT, so an empty fixture is recorded as a failure
// and execution goes on. Callers that go on to use the message check the pointer themselves.
std::shared_ptr<mail::Message> messageFromFixture(const std::string& name) {
  const std::string text = readFile(fixture(name));
  EXPECT_FALSE(text.empty()) << fixture(name);
  return qvtest::messageFrom(text);
}

// Every line of the program goes to files in a folder of its own; a fresh HOME and the user's one
// account per test.
class LookupRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The log folder is created before the loggers are set up and stays for the whole suite. SetUp
    // gives each test another home, but logText() goes on reading this first one.
    logHome = std::make_unique<qvtest::TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::MRPLogSetup::setDebugLevel(31);
  }
  static void TearDownTestSuite() { logHome.reset(); }

  void SetUp() override {
    home = std::make_unique<qvtest::TempHome>();
    mail::configureMailAccounts(
        {{.name = "Work", .fullUserName = "Ann Own", .emailAddresses = {"ann@own.test"}}});
  }
  void TearDown() override {
    mail::setMailAccounts({});
    home.reset();
  }

  // The setting is written before the controller is made because make() is where it is read.
  // Changing it later does not alter a controller that exists.
  static std::shared_ptr<RuleController> controller(bool marker) {
    qv::core::SettingsDomain settings;
    EXPECT_TRUE(settings.setObject(qv::crm::kUseZenDeskLookupRuleKey, marker).ok());
    return RuleController::make(settings);
  }

  // Buffered lines are flushed first, or a line logged a moment ago could be missed. Files are
  // joined in directory order, which is unspecified, so the text suits counting and searching but
  // not comparing the order of lines from different files.
  static std::string logText() {
    qvl::flushLogs();
    std::string all;
    for (const auto& file : std::filesystem::recursive_directory_iterator(logHome->path())) {
      if (file.is_regular_file()) all += readFile(file.path());
    }
    return all;
  }
  // The search moves on by one character after a hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }

  // Shared by the suite, so the log keeps growing from test to test. Checks therefore compare a
  // count taken before the step with one taken after it, not with a fixed number.
  static inline std::unique_ptr<qvtest::TempHome> logHome;
  std::unique_ptr<qvtest::TempHome> home;
};

// --- The address chosen for a message ---------------------------------------------------------

struct ChoiceCase {
  const char* label;
  const char* fixture;
  bool marker;  // UseZenDeskLookupRule
  const char* expected;
};

// GoogleTest finds this overload by its parameter type and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.label;
}

class AddressChoice : public LookupRules, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(AddressChoice, IsTheFirstAddressTheRulesYield) {
  const auto& c = GetParam();
  const auto message = messageFromFixture(c.fixture);
  ASSERT_TRUE(message);
  // The same fixture may appear with the marker setting on and off, so the controller is made anew
  // from the row.
  const auto rules = controller(c.marker);
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->emailUsingLookupRulesForMessage(message), c.expected);
}

// Read together, the rows give the order of precedence. An own sender with a To address beats even
// the marker, the marker beats Reply-To, and Reply-To beats Mail-Reply-To. A rule that finds an
// empty value passes the message on to the next, and the sender is what remains when no rule
// yields. Labels become parts of test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    LookupRules, AddressChoice,
    ::testing::Values(
        ChoiceCase{"ownSenderWithToTakesFirstToOverReplyTo", "own_sender_with_to.eml", false,
                   "Bea <bea@example.org>"},
        ChoiceCase{"ownSenderWithToTakesFirstToOverMarker", "own_sender_with_to.eml", true,
                   "Bea <bea@example.org>"},
        ChoiceCase{"ownSenderWithOnlyCcFallsBackToSender", "own_sender_only_cc.eml", false,
                   "Ann Own <ann@own.test>"},
        ChoiceCase{"replyToWinsOverSender", "reply_to.eml", false, "Rae <rae@example.net>"},
        ChoiceCase{"replyToWinsOverMailReplyTo", "reply_to_and_mail_reply_to.eml", false,
                   "Rae <rae@example.net>"},
        ChoiceCase{"emptyReplyToLetsMailReplyToRun", "empty_reply_to.eml", false,
                   "List <list@lists.example.com>"},
        ChoiceCase{"markerOnWinsOverReplyTo", "marker.eml", true, "cara@customer.example"},
        ChoiceCase{"markerOffLeavesReplyTo", "marker.eml", false,
                   "Desk Reply <reply@helpdesk.example>"},
        ChoiceCase{"emptyMarkerLetsReplyToRun", "empty_marker.eml", true,
                   "Desk Reply <reply@helpdesk.example>"},
        ChoiceCase{"noRuleYieldsGivesTheSender", "long_run.eml", true, "Sam <sam@example.com>"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(LookupRules, TheMarkerCountsAnywhereInALargeBody) {
  std::string text =
      "From: Sam <sam@example.com>\r\nTo: Ann Own <ann@own.test>\r\nReply-To: r@example.net\r\n"
      "Subject: Long\r\n\r\n";
  for (int line = 0; line < 60000; ++line)
    text += "A line of text (with parentheses) that says nothing much at all.\r\n";
  text += "(QuorvellaEmail:late@customer.example)\r\n";
  const auto message = qvtest::messageFrom(text);
  ASSERT_TRUE(message);
  EXPECT_EQ(controller(true)->emailUsingLookupRulesForMessage(message), "late@customer.example");
}

TEST_F(LookupRules, TheSettingIsReadOnceWhenTheSharedControllerIsMade) {
  qv::core::SettingsDomain settings;
  // Has to come before the first defaultController call in the process, since that call fixes the
  // setting for good. Another test that asked for the shared controller earlier would break this
  // one.
  ASSERT_TRUE(settings.setObject(qv::crm::kUseZenDeskLookupRuleKey, true).ok());
  objc::Class* cls = objc::getClass(qv::crm::kRuleControllerClassName);
  ASSERT_NE(cls, nullptr);
  const objc::Id shared = objc::send<objc::Id>(cls, "defaultController");
  ASSERT_TRUE(shared);
  EXPECT_EQ(objc::send<objc::Id>(cls, "defaultController"), shared);

  // Turning the setting off now tells the two apart: the shared controller still follows the
  // marker, while one newly made reads the setting again and falls to Reply-To.
  ASSERT_TRUE(settings.setObject(qv::crm::kUseZenDeskLookupRuleKey, false).ok());
  const objc::Id message = messageFromFixture("marker.eml");
  EXPECT_EQ(objc::send<std::string>(shared, "emailUsingLookupRulesForMessage:", message),
            "cara@customer.example");
  EXPECT_EQ(RuleController::make(settings)->emailUsingLookupRulesForMessage(message),
            "Desk Reply <reply@helpdesk.example>");
}

// The order is part of the behaviour, because the first rule that yields an address decides.
TEST_F(LookupRules, BuiltInRulesComeInTheirOrderAndAreHidden) {
  const auto names = [](const RuleController& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules.emailLookupRules()) {
      EXPECT_TRUE(rule.rule().hidden) << rule.rule().name;
      EXPECT_EQ(rule.rule().version, 0u) << rule.rule().name;
      out.push_back(rule.rule().name);
    }
    return out;
  };
  // The setting adds one rule at the front and leaves the order of the others alone.
  EXPECT_EQ(names(*controller(true)),
            (std::vector<std::string>{"ZenDesk Lookup Rule", "Reply To Lookup Rule",
                                      "Mailing List Lookup Rule"}));
  EXPECT_EQ(names(*controller(false)),
            (std::vector<std::string>{"Reply To Lookup Rule", "Mailing List Lookup Rule"}));
}

TEST_F(LookupRules, TheMarkerRuleYieldsTheAddressAndNothingForAnEmptyMarker) {
  const auto rules = controller(true);
  ASSERT_FALSE(rules->emailLookupRules().empty());
  // The marker rule comes first only when the controller was made with the setting on.
  const LookupRule& marker = rules->emailLookupRules().front();
  EXPECT_EQ(marker.resultEvaluationForMessage(messageFromFixture("marker.eml")),
            "cara@customer.example");
  // An empty marker must give no value and not an empty string. That is what lets the Reply-To
  // rule run in the emptyMarkerLetsReplyToRun case.
  EXPECT_EQ(marker.resultEvaluationForMessage(messageFromFixture("empty_marker.eml")),
            std::nullopt);
}

// --- Body expressions that yield nothing, and say why -----------------------------------------

struct ExpressionCase {
  const char* label;
  const char* fixture;
  const char* expression;
  const char* reason;  // as the log line gives it
};

void PrintTo(const ExpressionCase& c, std::ostream* out) {
  *out << c.label;
}

class FailingExpression : public LookupRules,
                          public ::testing::WithParamInterface<ExpressionCase> {};

TEST_P(FailingExpression, YieldsNothingAndIsLogged) {
  const auto& c = GetParam();
  // Criterion type 4 runs its expression on the body of the message. The rule is made even when
  // the expression does not compile, and the error appears only when a message is evaluated.
  const auto rule = LookupRule::fromDictionary(
      {{"name", "Test"},
       {"criteria", ns::Array{ns::Dictionary{{"type", 4}, {"expression", c.expression}}}}});
  ASSERT_TRUE(rule);
  const auto message = messageFromFixture(c.fixture);
  ASSERT_TRUE(message);
  const std::string line = std::string("Regular Expression Error: ") + c.reason;
  // The count is taken before the evaluation because earlier tests may have logged the same line.
  // The rise by exactly one also shows that the error is not logged twice.
  const std::size_t before = occurrences(logText(), line);
  EXPECT_EQ(rule->resultEvaluationForMessage(message), std::nullopt);
  EXPECT_EQ(occurrences(logText(), line), before + 1);
}

// In the first expression the only closing parenthesis stands inside the set [^)], so both groups
// stay open. In the second, nested repeats can divide a run of the letter a in exponentially many
// ways, and without a b after the run the search tries them until the time limit ends it.
INSTANTIATE_TEST_SUITE_P(LookupRules, FailingExpression,
                         ::testing::Values(ExpressionCase{"doesNotCompile", "marker.eml",
                                                          "(QuorvellaEmail:([^)]+",
                                                          "U_REGEX_MISMATCHED_PAREN"},
                                           ExpressionCase{"stoppedByTheTimeLimit", "long_run.eml",
                                                          "((a+)+)+b", "U_REGEX_TIME_OUT"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(LookupRules, ASearchStoppedByTheStackLimitYieldsNothingAndIsLogged) {
  // Deep enough for the limit of one megabyte, well within the library's own default of eight.
  const std::string text(40000, 'a');
  const std::string line = "Regular Expression Error: U_REGEX_STACK_OVERFLOW";
  const std::size_t before = occurrences(logText(), line);
  // Every pass of the repeated group leaves state on the stack for going back, and with no c in
  // 40000 letters the stack only grows until it meets the limit.
  EXPECT_EQ(qv::crm::firstMatchGroup("((a|b)*)c", text, {}), std::nullopt);
  EXPECT_EQ(occurrences(logText(), line), before + 1);
  // The same expression works on a short text, so the failure above comes from the length. Group
  // one is the outer group and holds the whole run "aba", while the inner group holds only its
  // last letter.
  EXPECT_EQ(qv::crm::firstMatchGroup("((a|b)*)c", "abac", {}), "aba");
}

TEST_F(LookupRules, AMatchWithoutGroupOneYieldsNothingSilently) {
  // The bare prefix is counted here, so an error of any kind would be noticed.
  const std::size_t before = occurrences(logText(), "Regular Expression Error: ");
  // The first expression has no group at all. The second has a group one, but the other
  // alternative matches the Q and leaves it unset. Both count as no result, not as an error.
  EXPECT_EQ(qv::crm::firstMatchGroup("QuorvellaEmail", "(QuorvellaEmail:x)", {}), std::nullopt);
  EXPECT_EQ(qv::crm::firstMatchGroup("(x)|(Q)", "Q", {}), std::nullopt);
  EXPECT_EQ(occurrences(logText(), "Regular Expression Error: "), before);
}

// --- Dictionary forms -------------------------------------------------------------------------

TEST_F(LookupRules, ReadingFillsAbsentKeysAndWritingGivesVersionOne) {
  // The two criteria lack different keys, so that between them every default shows: the first has
  // no modifier and no expression, the second no version and no type. A plain Rule accepts two
  // criteria, which a LookupRule would refuse.
  const auto rule = qv::crm::Rule::fromDictionary(
      {{"criteria", ns::Array{ns::Dictionary{{"type", 3}, {"version", 7}},
                              ns::Dictionary{{"modifier", 2}, {"expression", "Reply-To"}}}},
       {"version", 5},
       {"hidden", true}});
  EXPECT_EQ(rule.name, "no-name");
  EXPECT_EQ(rule.version, 5u);
  EXPECT_TRUE(rule.hidden);
  ASSERT_EQ(rule.criteria.size(), 2u);
  // The values stand in the order version, type, modifier, expression. Absent numbers become 0 and
  // an absent expression becomes empty.
  EXPECT_EQ(rule.criteria[0], (qv::crm::RuleCriterion{7, 3, 0, ""}));
  EXPECT_EQ(rule.criteria[1], (qv::crm::RuleCriterion{0, 0, 2, "Reply-To"}));

  // Writing does not keep the versions that were read: the rule's 5 and the criteria's 7 and 0 all
  // become 1. The other fields are written as they are, defaults included.
  const ns::Dictionary written = rule.dictionaryRepresentation();
  EXPECT_EQ(
      written,
      (ns::Dictionary{
          {"name", "no-name"},
          {"criteria",
           ns::Array{
               ns::Dictionary{{"version", 1}, {"type", 3}, {"modifier", 0}, {"expression", ""}},
               ns::Dictionary{
                   {"version", 1}, {"type", 0}, {"modifier", 2}, {"expression", "Reply-To"}}}},
          {"version", 1},
          {"hidden", true}}));
  // Reading the written form gives the same rule apart from the versions, so a round trip is not
  // an exact copy.
  const auto again = qv::crm::Rule::fromDictionary(written);
  EXPECT_EQ(again.criteria,
            (std::vector<qv::crm::RuleCriterion>{{1, 3, 0, ""}, {1, 0, 2, "Reply-To"}}));
  EXPECT_EQ(again.version, 1u);
}

TEST_F(LookupRules, ALookupRuleNeedsExactlyOneCriterion) {
  const std::string line = "A LookUp Rule must have one and only one criteria: ";
  const ns::Dictionary criterion{{"type", 3}, {"expression", "Reply-To"}};
  const std::size_t before = occurrences(logText(), line);
  // No criteria and two criteria are refused alike, and each refusal logs one line, hence the rise
  // by 2 below.
  EXPECT_FALSE(LookupRule::fromDictionary({{"name", "None"}}));
  EXPECT_FALSE(
      LookupRule::fromDictionary({{"name", "Two"}, {"criteria", ns::Array{criterion, criterion}}}));
  const std::string log = logText();
  EXPECT_EQ(occurrences(log, line), before + 2);
  // The logged line continues with the name of the refused rule, which shows which of several was
  // at fault.
  EXPECT_NE(log.find(line + "Two has the following:\n"), std::string::npos);
  EXPECT_TRUE(LookupRule::fromDictionary({{"name", "One"}, {"criteria", ns::Array{criterion}}}));
  EXPECT_EQ(occurrences(logText(), line), before + 2);
}

TEST_F(LookupRules, OtherCriterionTypesYieldNothing) {
  const auto message = messageFromFixture("reply_to.eml");
  // The message has a Reply-To header and the expression names it, so only the type can be the
  // reason for an empty result. Such a rule can still be made; it just never yields for these
  // types.
  for (const int type : {0, 1, 2, 5}) {
    const auto rule = LookupRule::fromDictionary(
        {{"criteria", ns::Array{ns::Dictionary{{"type", type}, {"expression", "Reply-To"}}}}});
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->resultEvaluationForMessage(message), std::nullopt) << type;
  }
}

}  // namespace
