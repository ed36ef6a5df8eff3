// The identity, headers, body text and CRM person that the plug-in adds to the client's messages.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mail/account.h"
#include "platform/mail/mailbox.h"
#include "platform/mail/message_headers.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/hooks/mc_message_mrp.h"
#include "plugin/core/hooks/message_identity.h"
#include "plugin/core/swizzle_properties.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"

namespace {

using objc::Id;
using qvtest::messageFromSender;

// Sends the plug-in's grafted selectors to mail messages and compares the answers with fixed
// values. Some messages are parsed from header text; others belong to two runtime subclasses of
// MCMessage built here, whose answers the tests control, so that a result shows which client
// method was read and when. The identifier tests also look behind the selector, at the object
// attached under uniqueIdentifierKey, because a computed identifier is kept there. GoogleTest owns
// the environment registered here and sets it up before the first test runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

// The digests differ although the addresses differ only in letter case. A hook that lowercased the
// sender would give kAnnDigest for both, and the letterCaseIsKept row would fail.
constexpr const char* kAnnDigest = "85e20fa15f500fa17c1b6975c6647445094c26d9";    // ann@example.com
constexpr const char* kMixedDigest = "6a8fd15c6c237265f2c2e005826f1729074ae039";  // Ann@Example.com

// Goes through the runtime by selector, so a method that was not grafted onto the message's class
// shows up here as well as a wrong value.
std::string identifierOf(const Id& message) {
  return objc::send<std::string>(message, "uniqueQuorvellaID");
}

// --- The identifier ---------------------------------------------------------------------------

struct IdentifierCase {
  const char* label;
  const char* from;
  const char* date;
  std::string expected;
};

// Serves the TEST_P rows only, which run under the prefixed suite name
// MessageAdditions/Identifier. The plain TEST(Identifier, ...) cases further down derive from
// testing::Test and have no parameter to read.
class Identifier : public ::testing::TestWithParam<IdentifierCase> {};

// The identifier is the date sent, a hyphen and the digest of the address without its display
// name. 23:13:20 +0100 is the same instant as 22:13:20 +0000, so both give 1700000000; a message
// without a date still gets an identifier, starting with 0-.
TEST_P(Identifier, IsTheDateSentAndTheDigestOfTheBareSender) {
  const auto& c = GetParam();
  const auto message = messageFromSender(c.from, c.date);
  ASSERT_TRUE(message);
  EXPECT_EQ(identifierOf(message), c.expected);
}

// 14 Nov 2023 22:13:20 +0000 is 1700000000 seconds after 1970.
INSTANTIATE_TEST_SUITE_P(
    MessageAdditions, Identifier,
    ::testing::Values(
        IdentifierCase{"bareAddress", "ann@example.com", "Tue, 14 Nov 2023 22:13:20 +0000",
                       std::string("1700000000-") + kAnnDigest},
        IdentifierCase{"displayName", "Ann Example <ann@example.com>",
                       "Tue, 14 Nov 2023 22:13:20 +0000", std::string("1700000000-") + kAnnDigest},
        IdentifierCase{"quotedDisplayNameWithComma", "\"Example, Ann\" <ann@example.com>",
                       "Tue, 14 Nov 2023 22:13:20 +0000", std::string("1700000000-") + kAnnDigest},
        IdentifierCase{"encodedDisplayName", "=?UTF-8?Q?Ann_M=C3=BCller?= <ann@example.com>",
                       "Tue, 14 Nov 2023 22:13:20 +0000", std::string("1700000000-") + kAnnDigest},
        IdentifierCase{"letterCaseIsKept", "Ann <Ann@Example.com>",
                       "Tue, 14 Nov 2023 22:13:20 +0000",
                       std::string("1700000000-") + kMixedDigest},
        IdentifierCase{"otherZoneSameInstant", "ann@example.com", "Tue, 14 Nov 2023 23:13:20 +0100",
                       std::string("1700000000-") + kAnnDigest},
        IdentifierCase{"noDateIsZero", "ann@example.com", "", std::string("0-") + kAnnDigest}),
    [](const auto& row) { return std::string(row.param.label); });

struct DateTextCase {
  double seconds;
  const char* text;
};

// Default stream formatting would write 1700000000.0 as 1.7e+09, and std::to_string as
// 1700000000.000000. Either would change the text that the identifier starts with.
TEST(DateSentText, WholeSecondsAreIntegerDigitsAndFractionsKeepTheirDigits) {
  const DateTextCase cases[] = {
      {1700000000.0, "1700000000"},
      {1.7e9, "1700000000"},
      {0.0, "0"},
      {1700000000.25, "1700000000.25"},
      {1700000000.5, "1700000000.5"},
      {4102444800.0, "4102444800"},
      {-86400.0, "-86400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::core::dateSentText(c.seconds), c.text) << c.seconds;
  }
}

// 0.3 has no exact binary form, so the text must carry enough digits for std::stod to land on the
// very same double; hence exact equality and no tolerance.
TEST(DateSentText, AFractionReadsBackAsTheSameNumber) {
  for (const double seconds : {1700000000.1, 1234567890.123, 0.3}) {
    const std::string text = qv::core::dateSentText(seconds);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(std::stod(text), seconds) << text;
  }
}

TEST(Identifier, TheOutboxCopyAndTheSentCopyEqualTheOriginal) {
  const auto accounts = mail::configureMailAccounts(
      {{.name = "Work", .fullUserName = "Ann Example", .emailAddresses = {"ann@example.com"}}});
  ASSERT_EQ(accounts.size(), 1u);
  const auto original =
      messageFromSender("Ann Example <ann@example.com>", "Tue, 14 Nov 2023 22:13:20 +0000");
  // Both copies are made before the test asks for an identifier, so their equality cannot rest on
  // a value the test had already caused to be kept on the original.
  const auto outboxCopy = accounts[0]->outbox()->addCopyOf(*original);
  const auto sentCopy = accounts[0]->sentMessages()->addCopyOf(*outboxCopy);
  ASSERT_NE(outboxCopy, original);
  EXPECT_EQ(objc::className(outboxCopy.get()), "MFLibraryMessage");
  EXPECT_EQ(identifierOf(outboxCopy), identifierOf(original));
  EXPECT_EQ(identifierOf(sentCopy), identifierOf(original));
  // Takes the Work account away again, so that later tests do not start with it configured.
  mail::setMailAccounts({});
}

// A message class whose sender the test changes, to see when the identifier is computed.
objc::Class* changingSenderClass() {
  // The static builds and registers the class on the first call only; later calls share it, and
  // the name MCMessageChanging is registered once.
  static objc::Class* const cls = [] {
    objc::Class* made = objc::allocateClassPair(objc::getClass("MCMessage"), "MCMessageChanging");
    // Answers with the testSender property, so a test changes the sender of a living message
    // through setTestSender:.
    objc::addMethod(made, objc::sel("sender"), objc::imp([](objc::Object& self, objc::SEL) {
                      return objc::send<std::string>(&self, "testSender");
                    }));
    // The date is fixed, so a change in the identifier can only come from the sender.
    objc::addMethod(made, objc::sel("dateSentAsTimeIntervalSince1970"),
                    objc::imp([](objc::Object&, objc::SEL) { return 1700000000.0; }));
    objc::addProperty(made, "testSender", "T*,N");
    objc::registerClassPair(made);
    // The lambda adds no accessors for testSender by hand; this call, made once the class is
    // registered, is what leaves it with the getter and setter the tests use.
    qv::core::swizzlePropertiesToClass(*made, made);
    return made;
  }();
  return cls;
}

Id messageWithSender(std::string sender) {
  Id message = objc::make(changingSenderClass());
  objc::send<void(std::string)>(message, "setTestSender:", std::move(sender));
  return message;
}

TEST(Identifier, WithoutASenderNothingIsKeptAndItIsComputedAgainNextTime) {
  const Id message = messageWithSender("");
  EXPECT_EQ(identifierOf(message), "");
  // An empty identifier kept here would be returned for good, even after the sender became known.
  EXPECT_EQ(objc::associatedObject(*message, qv::core::uniqueIdentifierKey()), nullptr);

  objc::send<void(std::string)>(message, "setTestSender:", std::string("ann@example.com"));
  EXPECT_EQ(identifierOf(message), std::string("1700000000-") + kAnnDigest);
}

TEST(Identifier, IsMadeOnceAndKeptForTheMessage) {
  const Id message = messageWithSender("ann@example.com");
  const std::string first = identifierOf(message);
  // Computing again would now give kMixedDigest, so an unchanged answer shows that the kept value
  // was used.
  objc::send<void(std::string)>(message, "setTestSender:", std::string("Ann@Example.com"));
  EXPECT_EQ(identifierOf(message), first);
  const auto kept = std::dynamic_pointer_cast<qv::core::BoxedValue>(
      objc::associatedObject(*message, qv::core::uniqueIdentifierKey()));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->textValue(), first);
}

// The date alone does not make an identifier: the result is empty, not 1700000000 with a hyphen
// and nothing after it.
TEST(Identifier, AnEmptyFromHeaderGivesNothing) {
  const auto message = messageFromSender("", "Tue, 14 Nov 2023 22:13:20 +0000");
  ASSERT_TRUE(message);
  EXPECT_EQ(identifierOf(message), "");
}

// --- Objects attached to messages across threads ------------------------------------------------

TEST(AttachedToMessages, TheIdentifierMadeOnOneThreadIsReadAndRemovedOnAnother) {
  const auto message = messageFromSender("ann@example.com", "Tue, 14 Nov 2023 22:13:20 +0000");
  std::string made;
  // Each thread is joined before the next one starts, so nothing races here. The test shows that
  // an attached object belongs to the message and not to the thread that made it.
  std::thread([&] { made = identifierOf(message); }).join();
  Id seen;
  std::thread([&] {
    seen = objc::associatedObject(*message, qv::core::uniqueIdentifierKey());
  }).join();
  const auto text = std::dynamic_pointer_cast<qv::core::BoxedValue>(seen);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->textValue(), made);

  Id removed;
  std::thread([&] {
    // Removal hands back the object it detached, which lets the test compare it with the one read
    // earlier.
    removed = objc::removeAssociatedObject(*message, qv::core::uniqueIdentifierKey());
  }).join();
  EXPECT_EQ(removed, seen);
  EXPECT_EQ(objc::associatedObject(*message, qv::core::uniqueIdentifierKey()), nullptr);
}

TEST(AttachedToMessages, ConcurrentReadersSeeOneIdentifier) {
  const auto message =
      messageFromSender("Ann <ann@example.com>", "Tue, 14 Nov 2023 22:13:20 +0000");
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed and no element moves.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&] { slot = identifierOf(message); });
  for (auto& thread : threads)
    thread.join();
  for (const auto& identifier : seen)
    EXPECT_EQ(identifier, std::string("1700000000-") + kAnnDigest);
}

TEST(AttachedToMessages, OnlyOneThreadTakesAMark) {
  // The selector's address serves as the association key, so setting and removing must use the
  // same selector.
  static const objc::SEL markKey = objc::sel("qvlMessageNeedsToTrackSentMessage");
  const auto message = messageFromSender("ann@example.com", "Tue, 14 Nov 2023 22:13:20 +0000");
  for (int round = 0; round < 50; ++round) {
    objc::setAssociatedObject(*message, markKey.address(), qv::core::BoxedValue::number(true),
                              {objc::Retention::strong, false});
    std::atomic<int> takers{0};
    // Holds the threads back until all six have been started, so that their removals overlap as
    // far as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        while (!go.load())
          std::this_thread::yield();
        // A non-null result means this thread took the mark. A final count of 0 would mean the
        // mark was lost, and 2 that it was handed out twice.
        if (objc::removeAssociatedObject(*message, markKey.address())) ++takers;
      });
    }
    go = true;
    // The threads use go and takers by reference, so they must finish before the count is read and
    // before this round's variables go away.
    for (auto& thread : threads)
      thread.join();
    ASSERT_EQ(takers.load(), 1) << "round " << round;
  }
}

// --- Headers and body text per release ----------------------------------------------------------

// A message whose client methods answer what each release's road reads, so the road taken shows.
objc::Class* roadMessageClass() {
  static objc::Class* const cls = [] {
    objc::Class* made = objc::allocateClassPair(objc::getClass("MCMessage"), "MCMessageRoads");
    // Makes a method that returns a fixed text. The inner lambda holds its own copy of the text,
    // because the method outlives this call.
    const auto text = [](std::string answer) {
      return objc::imp([answer](objc::Object&, objc::SEL) { return answer; });
    };
    objc::addMethod(made, objc::sel("stringForBodyContent"), text("from the body content"));
    objc::addMethod(
        made, objc::sel("parsedMessage"), objc::imp([](objc::Object&, objc::SEL) -> objc::Id {
          return objc::Id(qvtest::messageFrom("From: a@b\r\nContent-Type: text/html\r\n\r\n"
                                              "<p>from the <b>parsed</b> message</p>\r\n")
                              ->body()
                              ->parsedMessage());
        }));
    objc::addMethod(
        made, objc::sel("messageBody"), objc::imp([](objc::Object&, objc::SEL) -> objc::Id {
          return objc::Id(qvtest::messageFrom("From: a@b\r\nContent-Type: text/html\r\n\r\n"
                                              "<div>from the message body</div>\r\n")
                              ->body());
        }));
    objc::addMethod(made, objc::sel("headers"), objc::imp([](objc::Object&, objc::SEL) -> objc::Id {
                      return objc::Id(qvtest::messageFrom("Subject: loaded\r\n\r\n")->headers());
                    }));
    // Puts the fetch argument into the subject, so the expected "fetched" also proves that the
    // hook passes true.
    objc::addMethod(made, objc::sel("headersFetchIfNotAvailable:"),
                    objc::imp([](objc::Object&, objc::SEL, bool fetch) -> objc::Id {
                      return objc::Id(qvtest::messageFrom(fetch ? "Subject: fetched\r\n\r\n"
                                                                : "Subject: not fetched\r\n\r\n")
                                          ->headers());
                    }));
    objc::registerClassPair(made);
    return made;
  }();
  return cls;
}

struct RoadCase {
  long release;
  const char* body;
  const char* subject;
};

// The release is passed in, so one process can walk every road. Releases 9 and 11 read
// stringForBodyContent, 12 reads parsedMessage and 13 messageBody; the headers change over to
// headersFetchIfNotAvailable: only at 13.
TEST(ReleaseRoads, BodyTextAndHeadersComeFromTheReleasesOwnMethods) {
  const Id message = objc::make(roadMessageClass());
  const RoadCase cases[] = {
      {9, "from the body content", "loaded"},
      {11, "from the body content", "loaded"},
      {12, "from the parsed message", "loaded"},
      {13, "from the message body", "fetched"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::core::bodyTextForCompare(message, c.release), c.body) << c.release;
    const Id headers = qv::core::headersOfMessage(message, c.release);
    EXPECT_EQ(objc::send<std::string>(headers, "firstHeaderForKey:", std::string("subject")),
              c.subject)
        << c.release;
  }
}

TEST(ReleaseRoads, TheGraftedMethodsFollowTheRunningRelease) {
  const auto message = qvtest::messageFrom(
      "From: ann@example.com\r\nSubject: Menu\r\nContent-Type: text/html\r\n\r\n"
      "<h1>Menu</h1><p>Soup &amp; bread</p>\r\n");
  ASSERT_TRUE(message);
  // The tags are gone, the heading and the paragraph are parted by a blank line, and the entity is
  // decoded to a plain ampersand.
  EXPECT_EQ(objc::send<std::string>(message, "stringForQuorvellaBodyCompare"),
            "Menu\n\nSoup & bread");
  // Compares pointers: the selector must return the client's own headers object, not an equal
  // copy.
  EXPECT_EQ(objc::send<Id>(message, "quorvellaHeaders"), message->headers());
}

// --- The CRM person -----------------------------------------------------------------------------

TEST(Person, IsNothingWhileTheLookupRulesAndTheRecordAreMissing) {
  // The sender is a usable address, so nil from the two selectors is not caused by a missing
  // sender.
  const auto message = messageFromSender("ann@example.com", "Tue, 14 Nov 2023 22:13:20 +0000");
  EXPECT_EQ(objc::send<Id>(message, "quorvellaCustomer"), nullptr);
  EXPECT_EQ(objc::send<Id>(message, "customer"), nullptr);
}

}  // namespace
