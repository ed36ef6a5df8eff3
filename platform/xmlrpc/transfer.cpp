/*
 * Carries one call through a libcurl easy handle. Set-up encodes the call and gives libcurl the
 * transfer itself as the context of its callbacks; while the handle runs, libcurl pulls the body
 * through onRead and pushes header lines and the answer into the transfer's fields. The code
 * libcurl ends with then goes to finish, which turns those fields into a response or an error and
 * moves the answer out, so it is called once. The process-wide settings are guarded by a mutex,
 * and the size cap is copied at set-up, so a later change leaves existing transfers alone.
 */
#include "platform/xmlrpc/transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/foundation/curl_errors.h"
#include "platform/foundation/curl_handle.h"
#include "platform/xmlrpc/decoder.h"
#include "platform/xmlrpc/encoder.h"

namespace xmlrpc {

namespace {

// Built on first use, so the settings also work during the static initialisation of other code.
std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

TransportSettings& currentSettings() {
  static TransportSettings settings;
  return settings;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts keep bytes above 127 from reaching tolower as negative numbers, which it
           // does not accept.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

void setTransportSettings(TransportSettings settings) {
  std::lock_guard lock(settingsMutex());
  currentSettings() = std::move(settings);
}

TransportSettings transportSettings() {
  std::lock_guard lock(settingsMutex());
  return currentSettings();
}

namespace detail {

void initCurl() {
  ns::initCurl();
}

// The codes are the platform's URL error codes, so both loaders read a failure the same way.
int transportErrorCode(CURLcode code, long osErrno, bool tooLarge) {
  return ns::urlErrorCodeForCurl(code, osErrno, tooLarge);
}

// Takes the first word as the scheme, then walks the parameters and keeps the realm; if several
// are given, the last one stands. Basic realm="a, b", charset="UTF-8" gives "Basic" and "a, b",
// since a comma inside quotes does not end the value. A header of one word gives a scheme and an
// empty realm.
AuthenticationChallenge parseChallenge(std::string_view header) {
  header = ns::trimHeaderText(header);
  AuthenticationChallenge challenge;
  const auto space = header.find(' ');
  challenge.scheme = std::string(header.substr(0, space));
  if (space == std::string_view::npos) return challenge;
  auto rest = header.substr(space + 1);
  // Parameters: name=value or name="value", separated by commas.
  while (!rest.empty()) {
    rest = ns::trimHeaderText(rest);
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos) break;
    const auto name = ns::trimHeaderText(rest.substr(0, equals));
    // Each pass removes at least the equals sign, so the loop ends on any input.
    rest.remove_prefix(equals + 1);
    std::string_view value;
    if (!rest.empty() && rest.front() == '"') {
      const auto close = rest.find('"', 1);
      // Without a closing quote the value runs to the end of the header, and the loop ends there.
      value = rest.substr(1, close == std::string_view::npos ? close : close - 1);
      rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    } else {
      const auto comma = rest.find(',');
      value = ns::trimHeaderText(rest.substr(0, comma));
      // The comma stays for the step after both branches, which removes it for quoted and bare
      // values alike.
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma);
    }
    // The size test turns the prefix match into a match of the whole name, so "realms" is not
    // taken.
    if (startsWithNoCase(name, "realm") && name.size() == 5) challenge.realm = std::string(value);
    if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  }
  return challenge;
}

Transfer::~Transfer() = default;

std::variant<std::unique_ptr<Transfer>, TransportError> Transfer::make(Request request) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  // Must come before setUp, because request_ already points at owned_. The transfer lives on the
  // heap, so passing its pointer on does not move the request.
  transfer->owned_ = std::move(request);
  return setUp(std::move(transfer));
}

std::variant<std::unique_ptr<Transfer>, TransportError> Transfer::borrowing(
    const Request& request) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  transfer->request_ = &request;
  return setUp(std::move(transfer));
}

// The order matters: the body is encoded before its size is given to libcurl, and the header list
// exists before the handle that uses it. A step that fails returns its error, and the transfer is
// destroyed with whatever it holds by then.
std::variant<std::unique_ptr<Transfer>, TransportError> Transfer::setUp(
    std::unique_ptr<Transfer> transfer) {
  initCurl();
  // Encoded where the request now stays, so that the pieces refer to its values.
  auto call = encodeCallInPieces(transfer->request_->method, transfer->request_->params);
  if (!call)
    return TransportError{kCannotEncodeRequest, "the call cannot be encoded: " + call.error()};
  transfer->call_ = std::move(*call);
  const auto settings = transportSettings();
  transfer->maxAnswerBytes_ = settings.maxAnswerBytes;
  // Appending to a list keeps its head, so the list is owned from its first line on.
  transfer->headers_.reset(curl_slist_append(nullptr, "Content-Type: text/xml"));
  curl_slist* headers = transfer->headers_.get();
  bool listed = headers != nullptr;
  // "Expect:" without a value keeps libcurl from sending that header, so a large body does not
  // wait for a 100 Continue answer.
  for (const char* line : {"Accept: text/xml", "Expect:"})
    listed = listed && curl_slist_append(headers, line) != nullptr;
  if (!listed) return TransportError{kTransportFailed, "libcurl could not list the header fields"};

  transfer->easy_ = ns::makeCurlHandle({.url = transfer->request_->url.c_str(),
                                        .schemes = ns::CurlSchemes::httpsOnly,
                                        .timeoutSeconds = transfer->request_->timeoutSeconds,
                                        .headers = headers,
                                        .onBody = &Transfer::onBody,
                                        .onHeader = &Transfer::onHeader,
                                        .context = transfer.get(),
                                        .errorText = transfer->errorText_});
  CURL* easy = transfer->easy_.get();
  if (!easy) return TransportError{kTransportFailed, "libcurl could not make a handle"};
  // No post fields are set, so libcurl takes the body from the read callback. The size given below
  // lets it announce the length.
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
  curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(transfer->call_.size()));
  // Stops early when the server announces a length above the cap; onBody catches answers that grow
  // past it unannounced.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(transfer->maxAnswerBytes_));
  // Lets code that has only the easy handle find its transfer again.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  return transfer;
}

// The encoded pieces refer into the request's strings, so the handle must not be run again once
// the request is taken.
Request Transfer::takeRequest() {
  return request_ == &owned_ ? std::move(owned_) : Request();
}

std::size_t Transfer::onRead(char* out, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  // At the end of the call this gives 0, which tells libcurl that the body is complete.
  const std::size_t read = transfer.call_.read(transfer.sent_, out, size * count);
  transfer.sent_ += read;
  return read;
}

// libcurl rewinds the body when it must send it again (a reused connection that was closed).
int Transfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto& transfer = *static_cast<Transfer*>(self);
  // An offset equal to the size is allowed and leaves nothing to read. The pieces stay in place
  // after reading, so setting sent_ is all a rewind needs.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > transfer.call_.size())
    return CURL_SEEKFUNC_CANTSEEK;
  transfer.sent_ = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::size_t length = size * count;
  // Checked before appending, so the answer held never exceeds the cap: with a cap of 100 and 90
  // bytes held, a block of 10 is taken and one of 11 stops the exchange. The flag lets finish tell
  // this from other write errors.
  if (transfer.answer_.size() + length > transfer.maxAnswerBytes_) {
    transfer.tooLarge_ = true;
    return 0;  // makes libcurl stop with a write error
  }
  transfer.answer_.append(data, length);
  return length;
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "WWW-Authenticate:";
  // A later field replaces an earlier one. The text is kept untrimmed here, and its readers trim
  // it.
  if (startsWithNoCase(line, kName))
    transfer.authenticate_ = std::string(line.substr(kName.size()));
  return size * count;
}

// Looks at libcurl's own failure first, then at the HTTP status, and decodes the body only for a
// 200.
Outcome Transfer::finish(CURLcode code) {
  if (code != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osErrno);
    const int error = transportErrorCode(code, osErrno, tooLarge_);
    // The buffer stays empty when libcurl has no details to give; the general text for the code is
    // used then.
    std::string message = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    if (error == kDataLengthExceedsMaximum)
      message = "the answer is larger than " + std::to_string(maxAnswerBytes_) + " bytes";
    return {TransportError{error, message}, std::nullopt};
  }
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 401) {
    std::optional<AuthenticationChallenge> challenge;
    // A 401 without a usable header gives no challenge at all, rather than one with an empty
    // scheme.
    if (!ns::trimHeaderText(authenticate_).empty()) challenge = parseChallenge(authenticate_);
    return {TransportError{kUnauthorized, "the server answered HTTP 401 (not authorised)"},
            std::move(challenge)};
  }
  if (status != 200)
    return {
        TransportError{kBadServerResponse, "the server answered HTTP " + std::to_string(status)},
        std::nullopt};
  DecodeLimits limits;
  limits.maxBytes = maxAnswerBytes_;
  auto response = decodeResponse(std::move(answer_), limits);
  if (!response) return {TransportError{kCannotParseResponse, response.error()}, std::nullopt};
  return {std::move(*response), std::nullopt};
}

}  // namespace detail

}  // namespace xmlrpc
