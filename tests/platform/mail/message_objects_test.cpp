// The client's message, header, mailbox and account objects as the plug-in reaches them: by class
// name, through the runtime's sends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/mail/account.h"
#include "platform/mail/lists.h"
#include "platform/mail/message.h"
#include "platform/mail/message_folder.h"
#include "platform/mail/message_headers.h"
#include "platform/objc/runtime.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = QV_MAIL_SAMPLES;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the test goes on with a message made from empty data, so its own comparisons fail instead
// of an error being dereferenced.
std::shared_ptr<mail::Message> sample(const std::string& name) {
  auto data = mail::readMessageFile(kSamples / name);
  EXPECT_TRUE(data) << data.error();
  return mail::Message::make(data ? std::move(*data) : mail::MessageData{});
}

// For selectors that take no argument and answer with a string; the receiver may be any object, so
// the tests use it for messages, mailboxes and accounts alike.
std::string text(const objc::Id& receiver, const char* selector) {
  return objc::send<std::string>(receiver, selector);
}

TEST(MessageObject, AnswersTheSelectorsOfTheClient) {
  const objc::Id message = sample("01-quote-request.eml");
  EXPECT_EQ(objc::className(message.get()), "MCMessage");
  EXPECT_EQ(text(message, "sender"), "Priya Raman <Priya.Raman@LakesideEvents.example>");
  EXPECT_EQ(text(message, "senderAddressComment"), "Priya Raman");
  EXPECT_EQ(text(message, "senderDisplayName"), "Priya Raman");
  EXPECT_EQ(text(message, "subject"), "Quote request: pastries for 120 guests on April 12");
  // The identifier comes without the angle brackets that it has in the header.
  EXPECT_EQ(text(message, "messageID"), "20250303141407.7c1e@lakesideevents.example");
  // 09:14:07 at five hours behind UTC is 14:14:07 UTC, or 1741011247 seconds since 1970; the
  // Received header is four seconds later.
  EXPECT_EQ(objc::send<double>(message, "dateSentAsTimeIntervalSince1970"), 1741011247.0);
  EXPECT_EQ(objc::send<double>(message, "dateReceivedAsTimeIntervalSince1970"), 1741011251.0);
  EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(message, "to")),
            std::vector<std::string>{"Morgan Ellery <morgan@ellerybakeworks.example>"});
  EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(message, "cc")).size(), 2u);
  // A message read straight from a file belongs to no mailbox, and the answer is then null.
  EXPECT_EQ(objc::send<objc::Id>(message, "mailbox"), nullptr);
}

// The two selectors differ when the header has no name: the comment stays empty, while the display
// name falls back to the address with its capitals kept.
TEST(MessageObject, SenderWithoutDisplayName) {
  auto data = mail::parseMessage("From: Jo@Example.com\nSubject: x\n\nbody\n");
  ASSERT_TRUE(data) << data.error();
  const objc::Id message = mail::Message::make(std::move(*data));
  EXPECT_EQ(text(message, "senderAddressComment"), "");
  EXPECT_EQ(text(message, "senderDisplayName"), "Jo@Example.com");
}

TEST(MessageObject, FractionalDateSentTravelsUnchanged) {
  mail::MessageData data;
  data.sender = "a@example.com";
  // A quarter of a second is exact in binary, so exact equality is fair here, and any rounding to
  // whole seconds on the way would show.
  data.dateSent = 1741011247.25;
  const objc::Id message = mail::Message::make(std::move(data));
  EXPECT_EQ(objc::send<double>(message, "dateSentAsTimeIntervalSince1970"), 1741011247.25);
}

TEST(MessageObject, HeadersObjectAnswersByName) {
  const objc::Id message = sample("07-market-photos.eml");
  const objc::Id headers = objc::send<objc::Id>(message, "headers");
  EXPECT_EQ(objc::className(headers.get()), "MessageHeaders");
  EXPECT_EQ(objc::send<objc::Id>(message, "headers"), headers);  // the same object every time
  // The argument changes nothing for a message that already has its headers: the object is the one
  // given before.
  EXPECT_EQ(objc::send<objc::Id>(message, "headersFetchIfNotAvailable:", true), headers);

  // Keys are matched without regard to case, as "list-id" here and "SENDER" below show.
  EXPECT_EQ(objc::send<std::string>(headers, "firstHeaderForKey:", "list-id"),
            "Vendors <vendors.lists.farmersmarket.example>");
  EXPECT_EQ(objc::send<std::string>(headers, "firstAddressForKey:", "Mail-Reply-To"),
            "Hana Okafor <hana.okafor@farmersmarket.example>");
  // A header that is absent answers with an empty string from both selectors. "Mail-Reply-To" just
  // above is a different key and must not stand in for "Reply-To".
  EXPECT_EQ(objc::send<std::string>(headers, "firstHeaderForKey:", "Reply-To"), "");
  EXPECT_EQ(objc::send<std::string>(headers, "firstAddressForKey:", "Reply-To"), "");
  EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(headers, "headersForKey:", "SENDER")),
            std::vector<std::string>{"vendors-bounces@lists.farmersmarket.example"});
  EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(headers, "toRecipients")),
            std::vector<std::string>{"Market Vendors <vendors@lists.farmersmarket.example>"});
  EXPECT_TRUE(mail::stringsOf(objc::send<objc::Id>(headers, "ccRecipients")).empty());
  const auto keys = mail::stringsOf(objc::send<objc::Id>(headers, "allHeaderKeys"));
  EXPECT_EQ(keys.front(), "Received");
  EXPECT_NE(std::find(keys.begin(), keys.end(), "Mail-Reply-To"), keys.end());
}

TEST(MessageObject, AddressHeaderKeys) {
  objc::Class* headers = objc::getClass(mail::kMessageHeadersClassName);
  // Asked of the class, so no message is needed. The spellings are mixed because the check ignores
  // case.
  for (const char* name : {"From", "to", "CC", "Bcc", "Reply-To", "mail-reply-to", "Sender"}) {
    EXPECT_TRUE(objc::send<bool>(headers, "isAddressHeaderKey:", std::string(name))) << name;
  }
  // "X-Reply-To" ends like an address header, so matching only the end of a name would wrongly
  // accept it; the empty name is refused as well.
  for (const char* name : {"Subject", "Message-ID", "Received", "X-Reply-To", ""}) {
    EXPECT_FALSE(objc::send<bool>(headers, "isAddressHeaderKey:", std::string(name))) << name;
  }
}

// One sample with a mark to look for in each form of its body. The plain text is compared at its
// start, the HTML anywhere within it.
struct BodyCase {
  const char* file;
  const char* plainStart;  // stringForBodyContent starts so
  const char* htmlHolds;   // the parsed message's html holds this
};

const BodyCase kBodyCases[] = {
    // Text only: the html shows the text escaped.
    {"03-invoice-attachment.eml", "Dear Morgan,\n", "<div>Dear Morgan,<br>"},
    // HTML only: the plain text is made from it, marker and all.
    {"04-helpdesk-ticket.eml", "Ticket #5821 was updated by the requester.\nJordan Kim wrote:",
     "(QuorvellaEmail:jordan.kim@maplestreetcafe.example)"},
    // Both: each as written.
    {"02-newsletter-alternative.eml", "Spring prices are in.\n\nBread flour", "<b>$31.50</b>"},
};

class MessageBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MessageBodies, EveryReleasesRouteToTheBody) {
  const objc::Id message = sample(GetParam().file);
  EXPECT_TRUE(text(message, "stringForBodyContent").starts_with(GetParam().plainStart))
      << text(message, "stringForBodyContent");
  // The HTML can be reached directly or by way of the message body. Both must lead to the same
  // parsed message object, not merely to an equal one.
  const objc::Id parsed = objc::send<objc::Id>(message, "parsedMessage");
  EXPECT_NE(text(parsed, "html").find(GetParam().htmlHolds), std::string::npos);
  const objc::Id body = objc::send<objc::Id>(message, "messageBody");
  EXPECT_EQ(objc::send<objc::Id>(body, "parsedMessage"), parsed);
}

INSTANTIATE_TEST_SUITE_P(Bodies, MessageBodies, ::testing::ValuesIn(kBodyCases));

// The line feed stays after the break tag, so the HTML keeps the lines of the text. Quotes are
// escaped along with the angle brackets and the ampersand.
TEST(MessageObject, TextShownAsHtmlIsEscaped) {
  EXPECT_EQ(mail::htmlFromText("a < b & \"c\"\nd"),
            "<div>a &lt; b &amp; &quot;c&quot;<br>\nd</div>");
}

// --- Folders, mailboxes, copies --------------------------------------------------------------

TEST(MessageFolder, LoadsInDateOrderAndSkipsUnreadableFiles) {
  // The folder's name is fixed, so it is cleared first: files left by a run that stopped early
  // would change the count.
  const fs::path folder = fs::temp_directory_path() / "qv-mail-folder";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    fs::copy(entry.path(), folder / entry.path().filename());
  }
  // Writing an empty string still creates the file, with no bytes in it. Each temporary stream
  // closes at the end of its statement, so both files are complete before the folder is loaded.
  std::ofstream(folder / "00-broken.eml") << "";
  // This text starts with a header like a message does, so it is the extension that must keep it
  // out of the count and the list.
  std::ofstream(folder / "notes.txt") << "From: not@a.message\n\nignored\n";

  ns::LogCapture log;
  auto messages = mail::loadMessageFolder(folder);
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 8u);
  // Equal times are allowed. Date order differs from file order here: sample 06 was sent at
  // 1741034400 and sample 02 at 1741069800, so 06 comes earlier although its name sorts later.
  for (std::size_t i = 1; i < messages->size(); ++i) {
    EXPECT_LE((*messages)[i - 1]->data().dateSent, (*messages)[i]->data().dateSent);
  }
  // The reply (sent the same afternoon) comes before the newsletter of the next morning.
  EXPECT_EQ((*messages)[0]->data().subject, "Quote request: pastries for 120 guests on April 12");
  EXPECT_EQ((*messages)[1]->data().subject,
            "Re: Quote request: pastries for 120 guests on April 12");
  // An unreadable file does not fail the load. It is named in the log with the reason, and it
  // stays on disk.
  EXPECT_TRUE(log.contains("00-broken.eml: the message is empty")) << log.lines().size();
  EXPECT_TRUE(fs::exists(folder / "00-broken.eml"));
  fs::remove_all(folder);

  // The folder has just been removed. A folder that cannot be read is an error, unlike a single
  // bad file in it, and the error names the path.
  auto missing = mail::loadMessageFolder(folder);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("qv-mail-folder"), std::string::npos);
}

TEST(Mailboxes, StoredMessagesAreLibraryMessagesOfTheirMailbox) {
  auto account = mail::Account::make({.name = "Bakery", .emailAddresses = {"m@example.com"}});
  // Given a mailbox, the loader stores the messages in it as well as returning them. That is why
  // they are library messages here, where the ones from sample() are plain messages.
  auto messages = mail::loadMessageFolder(kSamples, account->inbox());
  ASSERT_TRUE(messages);
  const objc::Id first = messages->front();
  EXPECT_EQ(objc::className(first.get()), "MFLibraryMessage");
  EXPECT_TRUE(objc::isKindOfClass(first.get(), objc::getClass("MCMessage")));
  const objc::Id mailbox = objc::send<objc::Id>(first, "mailbox");
  EXPECT_EQ(mailbox, account->inbox());
  EXPECT_EQ(objc::send<objc::Id>(mailbox, "account"), account);
  EXPECT_EQ(text(mailbox, "displayName"), "INBOX");
  // The mailbox was empty before, so its eight messages are the eight samples, each stored once.
  EXPECT_EQ(mail::objectsOf(objc::send<objc::Id>(mailbox, "messages")).size(), 8u);
}

TEST(Mailboxes, CopyEqualsTheOriginalAndBelongsToItsNewMailbox) {
  auto account = mail::Account::make({.name = "Bakery"});
  const auto original = sample("06-sent-catering-offer.eml");
  // The copy is a new object with equal data. Only the copy gets the outbox as its mailbox; the
  // original still has none, so adding a copy does not move the message.
  const auto copy = account->outbox()->addCopyOf(*original);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->data(), original->data());
  EXPECT_EQ(objc::className(copy.get()), "MFLibraryMessage");
  EXPECT_EQ(copy->mailbox(), account->outbox());
  EXPECT_EQ(original->mailbox(), nullptr);
  EXPECT_EQ(objc::send<double>(copy, "dateSentAsTimeIntervalSince1970"),
            objc::send<double>(original, "dateSentAsTimeIntervalSince1970"));
  EXPECT_EQ(text(copy, "sender"), text(original, "sender"));
}

TEST(Mailboxes, StoringFromManyThreads) {
  auto account = mail::Account::make({.name = "Bakery"});
  const auto original = sample("01-quote-request.eml");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The threads share the account and the original by reference, so they must be joined before
    // the test returns. All four append to one mailbox at the same time.
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        account->sentMessages()->addCopyOf(*original);
    });
  }
  for (auto& writer : writers)
    writer.join();
  // Four threads of fifty copies each make 200; fewer would mean that appends were lost to one
  // another.
  EXPECT_EQ(account->sentMessages()->messages().size(), 200u);
}

// --- Accounts --------------------------------------------------------------------------------

class Accounts : public ::testing::Test {
 protected:
  // The list of accounts is shared by the whole process, so it is emptied after each test.
  // Otherwise the accounts of one test would still be there for the next.
  ~Accounts() override { mail::setMailAccounts({}); }
  static objc::Class* accountClass() { return objc::getClass(mail::kMailAccountClassName); }
};

TEST_F(Accounts, ReadFromAPropertyList) {
  ns::Array entries;
  ns::Dictionary work;
  work["Name"] = "Bakery";
  // The comma matters: a name with one in it has to be quoted in an address, as the lists further
  // down expect.
  work["FullUserName"] = "Ellery, Morgan";
  work["EmailAddresses"] =
      ns::Array{"morgan@ellerybakeworks.example", "Orders@EllerBakeworks.example"};
  entries.emplace_back(work);
  // This account has no full user name, which is allowed. Its address then comes out bare even
  // when names are asked for.
  ns::Dictionary home;
  home["Name"] = "Home";
  home["EmailAddresses"] = ns::Array{"morgan.e@mailhost.example"};
  home["HasOutbox"] = false;
  entries.emplace_back(home);
  auto settings = mail::accountSettingsFromValue(ns::Value(entries));
  ASSERT_TRUE(settings) << settings.error();
  // Settings are only values until this call; the class answers from the accounts it makes out of
  // them.
  mail::configureMailAccounts(*settings);

  const auto accounts = mail::objectsOf(objc::send<objc::Id>(accountClass(), "mailAccounts"));
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(text(accounts[0], "displayName"), "Bakery");
  EXPECT_EQ(text(accounts[0], "fullUserName"), "Ellery, Morgan");
  EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(accounts[1], "emailAddresses")),
            std::vector<std::string>{"morgan.e@mailhost.example"});

  // Addresses come account by account, in the order of each account's own list, with their
  // capitals unchanged.
  const std::vector<std::string> bare{"morgan@ellerybakeworks.example",
                                      "Orders@EllerBakeworks.example", "morgan.e@mailhost.example"};
  // Both selectors must give the same answers. Even the one that speaks of a display name uses the
  // full user name, so "Bakery" appears nowhere in the result.
  for (const char* selector :
       {"allEmailAddressesIncludingFullUserName:", "allEmailAddressesIncludingDisplayName:"}) {
    EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(accountClass(), selector, false)), bare);
    EXPECT_EQ(mail::stringsOf(objc::send<objc::Id>(accountClass(), selector, true)),
              (std::vector<std::string>{"\"Ellery, Morgan\" <morgan@ellerybakeworks.example>",
                                        "\"Ellery, Morgan\" <Orders@EllerBakeworks.example>",
                                        "morgan.e@mailhost.example"}));
  }
}

TEST_F(Accounts, OutboxIsFoundOrMadeOnRequest) {
  mail::configureMailAccounts({{.name = "With"}, {.name = "Without", .hasOutbox = false}});
  const auto accounts = mail::mailAccounts();
  // With false the selector only looks; this account was set up with an outbox, so there is one to
  // find.
  const objc::Id outbox = objc::send<objc::Id>(accounts[0], "_outboxMailboxCreateIfNeeded:", false);
  ASSERT_NE(outbox, nullptr);
  EXPECT_EQ(text(outbox, "displayName"), "Outbox");
  EXPECT_EQ(objc::send<objc::Id>(outbox, "account"), accounts[0]);
  // Asking to create one where it already exists gives the same outbox, not a second.
  EXPECT_EQ(objc::send<objc::Id>(accounts[0], "_outboxMailboxCreateIfNeeded:", true), outbox);

  // The order of these calls matters: the look without creating comes first, because the request
  // with true changes the account for good. The mailbox count goes from two to three, and later
  // looks find the new outbox.
  EXPECT_EQ(objc::send<objc::Id>(accounts[1], "_outboxMailboxCreateIfNeeded:", false), nullptr);
  EXPECT_EQ(mail::objectsOf(objc::send<objc::Id>(accounts[1], "mailboxes")).size(), 2u);
  const objc::Id made = objc::send<objc::Id>(accounts[1], "_outboxMailboxCreateIfNeeded:", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(objc::send<objc::Id>(made, "account"), accounts[1]);
  EXPECT_EQ(objc::send<objc::Id>(accounts[1], "_outboxMailboxCreateIfNeeded:", false), made);
  EXPECT_EQ(mail::objectsOf(objc::send<objc::Id>(accounts[1], "mailboxes")).size(), 3u);
  EXPECT_EQ(text(objc::send<objc::Id>(accounts[1], "sentMessagesMailbox"), "displayName"),
            "Sent Messages");
}

// The error is only part of the full message, so the wording around it can change without touching
// the rows.
struct BadAccountsCase {
  const char* name;
  ns::Value value;
  const char* error;
};

// Wraps one dictionary in the array that the reader expects, which makes it the first entry.
// Errors count entries from one, hence "account 1" in the rows.
ns::Value oneEntry(ns::Dictionary entry) {
  return ns::Value(ns::Array{ns::Value(std::move(entry))});
}

// Each row breaks one rule and is otherwise well formed, so the error found belongs to that rule.
// An entry needs a name; addresses must be an array of text, and the outbox flag a real boolean,
// so "yes" is refused.
const BadAccountsCase kBadAccounts[] = {
    {"NotAnArray", ns::Value(ns::Dictionary{}), "not an array"},
    {"EntryNotADictionary", ns::Value(ns::Array{"x"}), "account 1: not a dictionary"},
    {"NoName", oneEntry({{"FullUserName", "M"}}), "account 1: no Name"},
    {"AddressesNotAnArray", oneEntry({{"Name", "A"}, {"EmailAddresses", "a@example.com"}}),
     "EmailAddresses is not an array"},
    {"AddressNotText", oneEntry({{"Name", "A"}, {"EmailAddresses", ns::Array{1}}}),
     "other than text"},
    {"OutboxNotBoolean", oneEntry({{"Name", "A"}, {"HasOutbox", "yes"}}), "not a boolean"},
};

class BadAccountSettings : public ::testing::TestWithParam<BadAccountsCase> {};

TEST_P(BadAccountSettings, RefusedSayingWhy) {
  auto settings = mail::accountSettingsFromValue(GetParam().value);
  // One bad entry refuses the settings; the caller gets an error and no list.
  ASSERT_FALSE(settings);
  EXPECT_NE(settings.error().find(GetParam().error), std::string::npos) << settings.error();
}

INSTANTIATE_TEST_SUITE_P(Accounts, BadAccountSettings, ::testing::ValuesIn(kBadAccounts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Accounts, ReadFromAFile) {
  const fs::path file = fs::temp_directory_path() / "qv-mail-accounts.plist";
  ns::Dictionary entry;
  entry["Name"] = "Bakery";
  entry["EmailAddresses"] = ns::Array{"morgan@ellerybakeworks.example"};
  auto xml = ns::writePlistXml(ns::Value(ns::Array{ns::Value(entry)}));
  ASSERT_TRUE(xml);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(file) << *xml;
  auto settings = mail::readAccountSettings(file);
  // Removed before the checks, so a failing one leaves nothing behind. The last check then relies
  // on the file being gone: reading it must give an error, not an empty list.
  fs::remove(file);
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_EQ(settings->size(), 1u);
  EXPECT_EQ((*settings)[0].emailAddresses,
            std::vector<std::string>{"morgan@ellerybakeworks.example"});
  // The entry has no "HasOutbox" key, and an account without one counts as having an outbox.
  EXPECT_TRUE((*settings)[0].hasOutbox);
  EXPECT_FALSE(mail::readAccountSettings(file));
}

}  // namespace
