/*
 * Drives the XML-RPC transport against a test server whose behaviour is switched with JSON sent to
 * control. xmlrpc::send blocks until it has a result. ConnectionManager::start returns an
 * identifier, and the outcome waits on the main queue until the test turns the run loop and the
 * Recorder notes it, so a test of the manager has to run the loop before it looks at the events.
 * The CA and transport settings belong to the process, and SetUp puts them back before each test.
 * The last two tests call the error mapping and the challenge parser directly.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "platform/xmlrpc/client.h"
#include "platform/xmlrpc/connection_manager.h"
#include "platform/xmlrpc/transfer.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/support/standin_crm.h"

namespace {

using ns::Value;

constexpr const char* kToken = "test-access-token";

// Records what the manager delivers, and whether it came on the main thread.
class Recorder : public xmlrpc::ConnectionDelegate {
 public:
  // One delivery. kind tells which of the three optionals is filled: response for finish, error
  // for fail, challenge for challenge; the other two stay empty.
  struct Event {
    std::string kind;
    std::string id;
    xmlrpc::Request request;
    std::optional<xmlrpc::Response> response;
    std::optional<xmlrpc::TransportError> error;
    std::optional<xmlrpc::AuthenticationChallenge> challenge;
    bool onMainThread = false;
  };

  // The braces fill Event by position, so the order of its fields matters here and in the two
  // methods below. isMainThread is asked during the call, so the record tells of the thread that
  // delivered and not of the one that reads it.
  void connectionDidFinish(const std::string& id, const xmlrpc::Request& request,
                           const xmlrpc::Response& response) override {
    events.push_back({"finish", id, request, response, {}, {}, ns::RunLoop::isMainThread()});
  }
  void connectionDidFail(const std::string& id, const xmlrpc::Request& request,
                         const xmlrpc::TransportError& error) override {
    events.push_back({"fail", id, request, {}, error, {}, ns::RunLoop::isMainThread()});
  }
  void connectionDidReceiveChallenge(const std::string& id, const xmlrpc::Request& request,
                                     const xmlrpc::AuthenticationChallenge& challenge) override {
    events.push_back({"challenge", id, request, {}, {}, challenge, ns::RunLoop::isMainThread()});
  }

  // No lock guards this: it relies on the callbacks and the test's reads happening on the same
  // thread.
  std::vector<Event> events;
};

class Transport : public qvtest::MainThreadTest {
 protected:
  // Runs once for a suite, not for each test. TransportFailures inherits it and is a suite of its
  // own, so it gets its own server.
  static void SetUpTestSuite() {
    crm = std::make_unique<qvtest::StandinCrm>(std::vector<std::string>{"--access-token", kToken});
  }
  static void TearDownTestSuite() { crm.reset(); }

  // Clearing the requests lets a test take the last record for its own or check that none arrived.
  // Some tests drop the CA file or lower the answer cap and don't undo it, so both settings are
  // set again here.
  void SetUp() override {
    MainThreadTest::SetUp();
    crm->control("{\"clearRequests\": true}");
    ns::setURLLoadingSettings({.caFile = crm->caFile()});
    xmlrpc::setTransportSettings({});
  }
  // Connections are closed while the base fixture still stands, so none of this test's is open
  // when it is torn down.
  void TearDown() override {
    manager.closeAll();
    MainThreadTest::TearDown();
  }

  // The access token goes out twice: in the URL, where a wrong one gives a 401, and as the first
  // parameter, where a wrong one gives a fault. The test that replaces params[0] relies on this
  // order.
  static xmlrpc::Request query(std::string table, ns::Dictionary criteria, ns::Array fields) {
    return {crm->apiUrl(kToken),
            "DataService.query",
            {Value(kToken), Value(std::move(table)), Value(500), Value(0),
             Value(std::move(criteria)), Value(std::move(fields))}};
  }

  static xmlrpc::Request userInfo() { return {crm->apiUrl(kToken), "DataService.getUserInfo", {}}; }

  // Waits (in real time, briefly) until the transfer thread holds no transfer in flight, so an
  // answer that has arrived is waiting on the main queue.
  static void waitForTransfers() {
    // After 10 seconds it gives up without a failure, and the caller goes on. It doesn't turn the
    // run loop, so an answer that has come in stays undelivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ns::RealWork::inFlight() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  static inline std::unique_ptr<qvtest::StandinCrm> crm;
  xmlrpc::ConnectionManager manager;
  // The manager doesn't keep a delegate alive, so the fixture holds the recorder for the length of
  // the test.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

const ns::Dictionary& lastRecord(qvtest::StandinCrm& server) {
  // The records are static so that the returned reference outlives the call. The next call
  // overwrites them, so a reference from an earlier one must not be used after it. At least one
  // request must have been recorded, since back() needs an element.
  static ns::Array records;
  records = server.requests();
  return *records.back().as<ns::Dictionary>();
}

TEST_F(Transport, SynchronousCallGetsTheDecodedRowsAndTheRawBody) {
  auto result =
      xmlrpc::send(query("Contact", {{"FirstName", Value("J%")}}, {Value("Id"), Value("Email")}));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& response = result.response();
  EXPECT_FALSE(response.isFault);
  EXPECT_EQ(response.object, Value(ns::Array{Value(ns::Dictionary{
                                 {"Id", Value(101)}, {"Email", Value("jo@bloggs.test")}})}));
  EXPECT_NE(response.body.find("<name>Email</name>"), std::string::npos);

  const auto& record = lastRecord(*crm);
  EXPECT_EQ(*ns::find(record, "path"), Value("/crm/xmlrpc/v1"));
  const auto& headers = *ns::find(record, "headers")->as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(headers, "Content-Type"), Value("text/xml"));
  EXPECT_EQ(*ns::find(*ns::find(record, "query")->as<ns::Dictionary>(), "access_token"),
            Value(kToken));
}

TEST_F(Transport, EveryValueKindArrivesAsAnotherImplementationReadsIt) {
  ns::Dictionary values{
      {"FirstName", Value("Zo\xC3\xAB & <Co> \xF0\x9F\x98\x80\r\n")},
      {"Small", Value(-42)},
      {"Big", Value(std::int64_t{1} << 40)},
      {"Ratio", Value(0.1)},
      {"Flag", Value(true)},
      {"When", Value(ns::Date{900684535})},
      {"Blob", Value(ns::Data{0, 1, 2, 0xFF})},
      {"Nothing", Value()},
      {"List", Value(ns::Array{Value(1), Value(ns::Dictionary{{"k", Value("v")}})})}};
  auto result = xmlrpc::send({crm->apiUrl(kToken), "ContactService.add", {Value(kToken), values}});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_FALSE(result.response().isFault) << result.response().faultString;
  EXPECT_GT(result.response().object.integerValue(), 102);

  // The server reports the call as it parsed it, with dates and binary data marked by $date and
  // $base64 keys, so a value sent under a wrong type would show. AAEC/w== is the bytes 00 01 02
  // FF.
  const auto& call = *ns::find(lastRecord(*crm), "xmlrpc")->as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(call, "method"), Value("ContactService.add"));
  const auto& params = *ns::find(call, "params")->as<ns::Array>();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0], Value(kToken));
  EXPECT_EQ(params[1],
            Value(ns::Dictionary{
                {"FirstName", Value("Zo\xC3\xAB & <Co> \xF0\x9F\x98\x80\r\n")},
                {"Small", Value(-42)},
                {"Big", Value(std::int64_t{1} << 40)},
                {"Ratio", Value(0.1)},
                {"Flag", Value(true)},
                {"When", Value(ns::Dictionary{{"$date", Value("19980717T14:08:55")}})},
                {"Blob", Value(ns::Dictionary{{"$base64", Value("AAEC/w==")}})},
                {"Nothing", Value()},
                {"List", Value(ns::Array{Value(1), Value(ns::Dictionary{{"k", Value("v")}})})}}))
      << params[1].description();
}

// Long strings go out from the request's own values (the body is read in pieces): they arrive
// whole, with and without escaping, from the synchronous call and from the manager, which hands
// the request back intact.
TEST_F(Transport, LongStringParametersArriveWholeBothWays) {
  std::string plain;
  while (plain.size() < (std::size_t{1} << 20))
    plain += "TG9uZyBiYXNlNjQgdGV4dCBvZiBhbiBhdHRhY2htZW50Lg==";
  const std::string escaped = plain.substr(0, 200000) + " & <more> \r\n" + plain.substr(0, 100000);
  const ns::Dictionary values{{"Notes", Value(plain)}, {"Other", Value(escaped)}};
  // Reads the newest record each time it is called, and returns a bool, so a failure doesn't print
  // a megabyte of text.
  const auto arrived = [&] {
    const auto& call = *ns::find(lastRecord(*crm), "xmlrpc")->as<ns::Dictionary>();
    const auto& params = *ns::find(call, "params")->as<ns::Array>();
    return params.size() == 2 && params[1] == Value(values);
  };
  const xmlrpc::Request request{crm->apiUrl(kToken), "ContactService.add", {Value(kToken), values}};
  auto result = xmlrpc::send(request);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_FALSE(result.response().isFault) << result.response().faultString;
  EXPECT_TRUE(arrived()) << "the synchronous call";

  // Without this the record of the synchronous call would still be there and could satisfy the
  // second check.
  crm->control("{\"clearRequests\": true}");
  const auto id = manager.start(request, recorder);
  ASSERT_TRUE(id.has_value());
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->events.empty(); }, 20));
  ASSERT_EQ(recorder->events[0].kind, "finish");
  EXPECT_TRUE(arrived()) << "through the manager";
  EXPECT_EQ(recorder->events[0].request.params, request.params) << "handed back intact";
}

TEST_F(Transport, AsynchronousAnswerArrivesOnTheMainRunLoopWithItsSpareValue) {
  auto request = userInfo();
  request.spare = Value("follow-up-7");
  const auto id = manager.start(request, recorder);
  ASSERT_TRUE(id.has_value());
  // The identifier is listed as soon as start returns, before the loop has run, and is gone once
  // the answer has been delivered.
  EXPECT_EQ(manager.activeIdentifiers(), std::vector<std::string>{*id});

  ASSERT_TRUE(loop.runUntil([&] { return !recorder->events.empty(); }, 10));
  ASSERT_EQ(recorder->events.size(), 1u);
  const auto& event = recorder->events[0];
  EXPECT_EQ(event.kind, "finish");
  EXPECT_EQ(event.id, *id);
  EXPECT_TRUE(event.onMainThread);
  EXPECT_EQ(event.request.spare, Value("follow-up-7"));
  EXPECT_EQ(event.request.method, "DataService.getUserInfo");
  const auto* info = event.response->object.as<ns::Dictionary>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(*ns::find(*info, "localUserId"), Value(7));
  EXPECT_TRUE(manager.activeIdentifiers().empty());
}

TEST_F(Transport, AnAnswerThatArrivedBeforeACloseIsNeverDeliveredAfterIt) {
  const auto id = manager.start(userInfo(), recorder);
  ASSERT_TRUE(id.has_value());
  waitForTransfers();  // the answer is in and waits on the main queue
  manager.close(*id);
  EXPECT_TRUE(manager.activeIdentifiers().empty());
  // The loop has to turn here: without it the recorder would be empty whether or not close had
  // dropped the queued answer.
  loop.runFor(1);
  EXPECT_TRUE(recorder->events.empty());
}

TEST_F(Transport, ClosingAConnectionInFlightDeliversNothing) {
  crm->control("{\"slow\": 0.4}");
  const auto closed = manager.start(userInfo(), recorder);
  const auto kept = manager.start(userInfo(), recorder);
  ASSERT_TRUE(closed && kept);
  manager.close(*closed);
  // Unknown and empty identifiers are ignored and must not touch the connection that is still
  // open.
  manager.close("no-such-connection");
  manager.close("");
  EXPECT_EQ(manager.activeIdentifiers(), std::vector<std::string>{*kept});
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->events.empty(); }, 10));
  // The loop runs on after the first event so that a second one, from the closed connection, would
  // be seen.
  loop.runFor(1);
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].id, *kept);
}

TEST_F(Transport, CloseAllClosesEveryOpenConnectionButNotLaterOnes) {
  crm->control("{\"slow\": 0.3}");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(manager.start(userInfo(), recorder).value());
  EXPECT_EQ(manager.activeIdentifiers(), ids);  // oldest first
  manager.closeAll();
  EXPECT_TRUE(manager.activeIdentifiers().empty());

  const auto later = manager.start(userInfo(), recorder);
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->events.empty(); }, 10));
  loop.runFor(1);
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].id, *later);
}

TEST_F(Transport, ADelegateThatIsGoneIsToldNothing) {
  auto gone = std::make_shared<Recorder>();
  ASSERT_TRUE(manager.start(userInfo(), gone).has_value());
  std::weak_ptr<Recorder> watch = gone;
  gone.reset();
  // The reset dropped the test's own reference, so expiry shows that the open connection doesn't
  // own its delegate. The connection still runs to its end and leaves the list, with nobody to
  // tell.
  EXPECT_TRUE(watch.expired());
  loop.runUntil([&] { return manager.activeIdentifiers().empty(); }, 10);
  EXPECT_TRUE(manager.activeIdentifiers().empty());
}

TEST_F(Transport, A401GivesTheChallengeAndThenFailsWith401) {
  crm->control("{\"unauthorized\": true}");
  const auto id = manager.start(userInfo(), recorder);
  // Waits for two events, since one refusal is told twice: first the challenge with its scheme and
  // realm, then the failure.
  ASSERT_TRUE(loop.runUntil([&] { return recorder->events.size() == 2; }, 10));
  EXPECT_EQ(recorder->events[0].kind, "challenge");
  EXPECT_EQ(recorder->events[0].challenge->scheme, "Bearer");
  EXPECT_EQ(recorder->events[0].challenge->realm, "crm");
  EXPECT_EQ(recorder->events[1].kind, "fail");
  EXPECT_EQ(recorder->events[1].error->code, 401);
  EXPECT_EQ(recorder->events[1].id, *id);
}

TEST_F(Transport, AnUnknownAccessTokenIs401) {
  auto result = xmlrpc::send({crm->apiUrl("not-a-token"), "DataService.getUserInfo", {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, xmlrpc::kUnauthorized);
}

TEST_F(Transport, FaultsAreAnswersWithCodeAndText) {
  crm->control(R"({"fault": {"code": 7, "text": "No such table"}})");
  auto fault = xmlrpc::send(userInfo());
  ASSERT_TRUE(fault.ok()) << fault.error().message;
  EXPECT_TRUE(fault.response().isFault);
  EXPECT_EQ(fault.response().faultCode, 7);
  EXPECT_EQ(fault.response().faultString, "No such table");

  // Turns the fault switch off, so the next fault comes from the stale key. The URL still carries
  // the valid token, so the call isn't stopped with a 401 and ok() stays true: the refusal is in
  // the response.
  crm->control("{}");
  auto request = query("Contact", {}, {Value("Id")});
  request.params[0] = Value("stale-key");
  auto invalidKey = xmlrpc::send(request);
  ASSERT_TRUE(invalidKey.ok()) << invalidKey.error().message;
  EXPECT_TRUE(invalidKey.response().isFault);
  EXPECT_NE(invalidKey.response().faultString.find("InvalidKey"), std::string::npos);
}

// Port 0 in the zeroed address makes the kernel pick a free port, getsockname reads which one, and
// closing the socket leaves it without a listener, so a connection to it is refused. The port is
// stored in network byte order, hence ntohs.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct Failure {
  const char* label;
  std::string switches;
  double timeout;
  int code;
};

// Transport already brings the test class, so just the parameter interface is added: TestWithParam
// would bring a second testing::Test base.
class TransportFailures : public Transport, public ::testing::WithParamInterface<Failure> {};

TEST_P(TransportFailures, GiveTheirErrorCodeBothWays) {
  crm->control(GetParam().switches);
  auto request = userInfo();
  request.timeoutSeconds = GetParam().timeout;
  auto sync = xmlrpc::send(request);
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error().code, GetParam().code) << sync.error().message;
  EXPECT_FALSE(sync.error().message.empty());

  manager.start(request, recorder);
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->events.empty(); }, 10));
  EXPECT_EQ(recorder->events.back().kind, "fail");
  EXPECT_EQ(recorder->events.back().error->code, GetParam().code);
}

// The server waits 3 seconds against a timeout of 0.3, so the time runs out first. The other two
// rows allow 10 seconds, so that they meet the lost connection or the unreadable answer and not a
// timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportFailures,
    ::testing::Values(Failure{"timeOut", R"({"slow": 3})", 0.3, xmlrpc::kTimedOut},
                      Failure{"dropped", R"({"drop": true})", 10, xmlrpc::kNetworkConnectionLost},
                      Failure{"malformed", R"({"malformed": true})", 10,
                              xmlrpc::kCannotParseResponse}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(Transport, ARefusedConnectionIs1004) {
  auto result = xmlrpc::send(
      {"https://127.0.0.1:" + std::to_string(closedPort()) + "/crm/xmlrpc/v1", "X.y", {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, xmlrpc::kCannotConnectToHost) << result.error().message;
}

TEST_F(Transport, AServerTheCaFileDoesNotVouchForIsRefused) {
  // Empties the CA file setting, so nothing vouches for the server's certificate. The connection
  // fails in the TLS handshake, before a request is sent, which is why the server's list stays
  // empty.
  ns::setURLLoadingSettings({});
  auto result = xmlrpc::send(userInfo());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, xmlrpc::kServerCertificateUntrusted) << result.error().message;
  EXPECT_TRUE(crm->requests().empty());
}

TEST_F(Transport, TheOneCaSettingOfTheProcessVouchesForCallsAndPageLoadsAlike) {
  const ns::URLRequest page{.url = crm->baseUrl() + "/app/oauth/authorize"};
  ns::setURLLoadingSettings({});
  const auto refusedCall = xmlrpc::send(userInfo());
  ASSERT_FALSE(refusedCall.ok());
  EXPECT_EQ(refusedCall.error().code, xmlrpc::kServerCertificateUntrusted);
  const auto refusedPage = ns::loadSynchronously(page);
  ASSERT_FALSE(refusedPage.ok());
  EXPECT_EQ(refusedPage.error().code, ns::kURLErrorServerCertificateUntrusted);

  ns::setURLLoadingSettings({.caFile = crm->caFile()});
  const auto call = xmlrpc::send(userInfo());
  EXPECT_TRUE(call.ok()) << call.error().message;
  const auto loaded = ns::loadSynchronously(page);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded.response().statusCode, 400);  // the page itself: it wants a client id
}

TEST_F(Transport, PlainHttpIsRefusedBeforeAnythingIsSent) {
  std::string url = crm->apiUrl(kToken);
  // Replaces the five characters https with http and leaves host, port and path alone, so the
  // scheme is the one thing to refuse.
  url.replace(0, 5, "http");
  auto result = xmlrpc::send({url, "DataService.getUserInfo", {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, xmlrpc::kUnsupportedUrl);
}

TEST_F(Transport, AnAnswerLargerThanTheCapFails) {
  xmlrpc::TransportSettings settings;
  // 100 bytes is less than the XML of the user info answer takes, so the cap is passed while the
  // answer is being received.
  settings.maxAnswerBytes = 100;
  xmlrpc::setTransportSettings(settings);
  auto result = xmlrpc::send(userInfo());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, xmlrpc::kDataLengthExceedsMaximum);
}

TEST_F(Transport, ACallThatCannotBeEncodedIsNotStarted) {
  auto request = userInfo();
  // The encoder refuses the control character, so no transfer begins. start tells this by
  // returning no identifier, send by an error code.
  request.params = {Value("bad\x01text")};
  EXPECT_FALSE(manager.start(request, recorder).has_value());
  EXPECT_TRUE(manager.activeIdentifiers().empty());
  auto sync = xmlrpc::send(request);
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error().code, xmlrpc::kCannotEncodeRequest);
}

struct Mapping {
  CURLcode curl;
  long osErrno;
  bool tooLarge;
  int code;
};

TEST(TransportErrorCodes, FollowThePlatformCodes) {
  // The libcurl code alone doesn't settle the result. A failed connect means no network for
  // ENETUNREACH, ENETDOWN and EHOSTUNREACH but a host that can't be connected to for ECONNREFUSED.
  // A write error, which libcurl reports when the receiving callback doesn't take the data, means
  // too large an answer when the flag says so and a general failure otherwise.
  const Mapping table[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, false, xmlrpc::kTimedOut},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, xmlrpc::kCannotConnectToHost},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, false, xmlrpc::kNotConnectedToInternet},
      {CURLE_COULDNT_CONNECT, ENETDOWN, false, xmlrpc::kNotConnectedToInternet},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, xmlrpc::kNotConnectedToInternet},
      {CURLE_COULDNT_RESOLVE_HOST, 0, false, xmlrpc::kCannotFindHost},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false, xmlrpc::kServerCertificateUntrusted},
      {CURLE_SSL_CONNECT_ERROR, 0, false, xmlrpc::kSecureConnectionFailed},
      {CURLE_GOT_NOTHING, 0, false, xmlrpc::kNetworkConnectionLost},
      {CURLE_WRITE_ERROR, 0, true, xmlrpc::kDataLengthExceedsMaximum},
      {CURLE_WRITE_ERROR, 0, false, xmlrpc::kTransportFailed},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, false, xmlrpc::kUnsupportedUrl},
  };
  for (const auto& row : table)
    EXPECT_EQ(xmlrpc::detail::transportErrorCode(row.curl, row.osErrno, row.tooLarge), row.code)
        << curl_easy_strerror(row.curl) << " errno " << row.osErrno;
}

TEST(Challenges, ReadSchemeAndRealm) {
  // The header value is parsed as it comes: a leading blank and the trailing line end are left
  // out, the realm may be quoted or bare and need not come first, and a comma inside quotes
  // belongs to it, as in a, b. Without a realm the field is empty.
  const struct {
    const char* header;
    const char* scheme;
    const char* realm;
  } table[] = {
      {" Bearer realm=\"crm\", error=\"invalid_token\"\r\n", "Bearer", "crm"},
      {"Basic realm=api", "Basic", "api"},
      {"Bearer error=\"x\", realm=\"a, b\"", "Bearer", "a, b"},
      {"Negotiate", "Negotiate", ""},
  };
  for (const auto& row : table) {
    const auto challenge = xmlrpc::detail::parseChallenge(row.header);
    EXPECT_EQ(challenge.scheme, row.scheme) << row.header;
    EXPECT_EQ(challenge.realm, row.realm) << row.header;
  }
}

}  // namespace
