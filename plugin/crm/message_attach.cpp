// Moving messages and files into the CRM: a message attached to a contact, its attachments
// uploaded into the contact's file box first and linked from the bodies. Both requests are sent
// synchronously on the attaching thread, so what follows an attach (its record and announcement)
// follows the CRM's answer.

#include "plugin/crm/message_attach.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <thread>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_notification.h"
#include "platform/mail/lists.h"
#include "platform/objc/associations.h"
#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/client.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/os_version.h"
#include "plugin/core/utilities/html_escape.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using objc::Id;

// The file box upload takes the key, the contact id when there is one, the file name and the
// base64 contents, in that order. uploadToFileBox relies on the contents being last when it builds
// its error report.
constexpr std::string_view kMethodUploadFile = "FileService.uploadFile";
constexpr long kFixedZoneOffset = -18000;  // five hours behind GMT
constexpr std::int64_t kBadFileTypeCode = 2002;

// The separator goes in only once something has been written, so one address stands alone, two
// become "a; b", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& addresses) {
  std::string out;
  for (const auto& address : addresses) {
    if (!out.empty()) out += "; ";
    out += address;
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether `text` holds `prefix` (lower case) at `at`, without regard to case.
bool startsIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  // `at` must not exceed the text's size, because the unsigned subtraction would wrap and let the
  // loop read past the end. findTag only passes positions that find returned.
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// Where `tag` (lower case, starting with "<") first occurs from `from` on, without regard to case.
std::size_t findTag(std::string_view text, std::string_view tag, std::size_t from) {
  // Stops at each "<" and compares there, so the text is never lowered or copied as a whole. npos
  // means that the tag does not occur from `from` on.
  for (auto at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (startsIgnoringCase(text, at, tag)) return at;
  }
  return std::string_view::npos;
}

// Removes, for each attachment, the first `<object name="NAME" ...>...</object>` of exactly its
// name, without regard to case, in one pass over the HTML.
void removeInlineElements(std::string& html, const std::vector<AttachmentFile>& files) {
  constexpr std::string_view kStart = "<object name=\"";
  constexpr std::string_view kEnd = "</object>";
  // A multiset, so two attachments of the same name take out two elements. The names are escaped
  // and lowered because they are compared with the raw attribute text: "A&B.pdf" has to match a
  // name written as "a&amp;b.pdf".
  std::multiset<std::string> pending;
  for (const auto& file : files)
    pending.insert(lower(core::escapeHtml(file.name)));
  std::string out;
  // `copied` is the end of the last removed element, and everything before it is already settled
  // in `out`. `at` is where the search goes on, and may run ahead of `copied` past elements that
  // stay.
  std::size_t copied = 0;
  std::size_t at = 0;
  while (!pending.empty() && (at = findTag(html, kStart, at)) != std::string::npos) {
    const std::size_t nameStart = at + kStart.size();
    const std::size_t quote = html.find('"', nameStart);
    // Without a closing quote here there is none further on either, so no later element could give
    // a complete name.
    if (quote == std::string::npos) break;
    const auto found =
        pending.find(lower(std::string_view(html).substr(nameStart, quote - nameStart)));
    // The closing tag is looked for only when the name is wanted. An unknown name and an element
    // that is never closed both give npos and are left in place.
    const std::size_t end = found == pending.end() ? std::string::npos : findTag(html, kEnd, quote);
    if (end == std::string::npos) {
      // Going on from the quote moves past this start tag, so the same element is not found again
      // and the loop ends.
      at = quote;
      continue;
    }
    // Used up by this element: a second element of the same name stays unless a second attachment
    // has that name too.
    pending.erase(found);
    out.append(html, copied, at - copied);
    copied = at = end + kEnd.size();
  }
  // A removal sets `copied` to at least the length of the closing tag, so 0 means nothing was
  // removed and the HTML can stay as it is.
  if (copied == 0) return;
  out.append(html, copied, std::string::npos);
  html = std::move(out);
}

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// A random UUID of version 4: the third group starts with the fixed digit 4, and the fourth with 8
// to B, because 0x8000 is set over 14 random bits. The 36 characters and the terminator fill the
// 37 bytes. Each thread has its own generator, so no lock is needed.
std::string newUUID() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

// A refused key shows itself in two ways: as a failed send with the unauthorized code, or as an
// answered request whose fault text has "InvalidKey" in it. sendNow renews the key for either;
// other failures go straight back to its caller.
bool isInvalidKey(const xmlrpc::SendResult& result) {
  if (!result) return result.error().code == xmlrpc::kUnauthorized;
  return result.response().isFault &&
         result.response().faultString.find("InvalidKey") != std::string::npos;
}

// Empty unless the CRM answered with a fault. errorText covers the other case, a request without
// an answer, so at most one of the two has text for a given result.
std::string faultText(const xmlrpc::SendResult& result) {
  return result && result.response().isFault ? result.response().faultString : std::string();
}

std::string errorText(const xmlrpc::SendResult& result) {
  return result ? std::string() : result.error().message;
}

// Asks whether the object responds before sending, so a null object or one without the selector
// gives an empty text.
std::string textOf(const Id& object, const char* selector) {
  if (!object || !objc::respondsToSelector(object.get(), objc::sel(selector))) return {};
  return objc::send<std::string>(object, selector);
}

std::vector<std::string> addressesOf(const Id& list) {
  std::vector<std::string> addresses;
  for (const Id& recipient : mail::objectsOf(list))
    addresses.push_back(textOf(recipient, "address"));
  return addresses;
}

// False when the account class cannot be found, in which case the message counts as received, not
// sent.
bool isOwnAddress(const std::string& address) {
  objc::Class* accounts = core::MRPClassFromString("MFMailAccount");
  return accounts != nullptr && !address.empty() &&
         objc::send<bool>(accounts, "isEmailAddressForQuorvellaUser:", address);
}

// Without the parser class or its selector the full address is handed back unchanged, display name
// included if it had one.
std::string bareAddress(const std::string& full) {
  objc::Class* parser = core::MRPClassFromString("EAEmailAddressParser");
  static const objc::SEL raw = objc::sel("rawAddressFromFullAddress:");
  if (parser == nullptr || !objc::respondsToSelector(parser, raw)) return full;
  return objc::send<std::string>(parser, raw, full);
}

// The message's bodies and attachments, as the client's release hands them out.
void readBodies(const Id& message, MessageForAttach& out) {
  const long release = core::MRPOSVersion();
  const Id body = objc::send<Id>(message, "messageBody");
  // On release 12 the parsed message comes from the message itself, on the others from its body,
  // which may be null.
  const Id parsed = release == 12 ? objc::send<Id>(message, "parsedMessage")
                                  : (body ? objc::send<Id>(body, "parsedMessage") : Id());
  // Counts as HTML unless the body can answer isHTML and says no. A wrong yes does little harm,
  // since an empty "html" text is treated as no HTML body later on.
  const bool hasHtml = !body || !objc::respondsToSelector(body.get(), objc::sel("isHTML")) ||
                       objc::send<bool>(body, "isHTML");
  if (hasHtml) out.html = textOf(parsed, "html");
  out.text = textOf(objc::send<Id>(message, "content"), "string");
  if (out.html.empty()) {
    QVL_LOG_DEBUG("HTML body for the message (%@) is empty - (OS version: %@)", out.subject,
                  std::to_string(release));
  }
  Id list;
  // Releases 1 to 9 list the attachments on the body. The rest, and an unknown release given as 0,
  // take the values of the parsed message's dictionary by URL.
  if (release > 0 && release < 10) {
    list = body ? objc::send<Id>(body, "attachments") : Id();
  } else if (parsed) {
    const Id byURL = objc::send<Id>(parsed, "attachmentsByURL");
    list = byURL ? objc::send<Id>(byURL, "allValues") : Id();
  }
  for (const Id& attachment : mail::objectsOf(list)) {
    AttachmentFile file{textOf(attachment, "filename"), {}};
    const Id data = release >= 12 ? objc::send<Id(long)>(attachment, "dataForAccessLevel:", 1L)
                                  : objc::send<Id>(attachment, "currentData");
    ns::Value value = ns::valueOf(data);
    // An attachment whose data is not a data value is kept with no bytes, so it still counts and
    // gets its own line in the bodies.
    if (auto* bytes = value.as<ns::Data>()) file.bytes = std::move(*bytes);
    out.attachments.push_back(std::move(file));
  }
}

// Finds the controller by its runtime name and runs `tell` on it at once, on the calling thread.
// Without a controller `tell` is not run and only the log shows it.
void tellRecording(const std::string& messageID, const std::function<void(const Id&)>& tell) {
  objc::Class* recording = core::MRPClassFromString("QVLMessageDeliveryController");
  const Id controller = recording ? objc::send<Id>(recording, "sharedController") : Id();
  if (!controller) {
    QVL_LOG_ERROR("No recording controller to tell about the message %@", messageID);
    return;
  }
  tell(controller);
}

}  // namespace

// --- Values --------------------------------------------------------------------------------------

std::string attachDateText(double secondsSince1970) {
  // The offset is added before the time is split as GMT, so the computer's own zone plays no part:
  // 0 becomes -18000 and gives "1969-12-31 19:00:00". Rounding down with floor keeps fractions
  // before 1970 in the right second, -0.5 going to -1.
  const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970)) + kFixedZoneOffset;
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The order is the contract: the CRM reads these by position, and loggableAttachParameters hides
// indexes 0, 9 and 10. Moving or adding an entry before the bodies means changing both functions.
// An empty HTML body makes the type "TEXT" and leaves index 9 empty.
ns::Array attachParameters(const std::string& key, const ns::Value& contactId,
                           const MessageForAttach& message) {
  const bool html = !message.html.empty();
  return {key,
          contactId,
          message.senderName,
          message.senderAddress,
          joined(message.to),
          joined(message.cc),
          joined(message.bcc),
          std::string(html ? "Html" : "TEXT"),
          message.subject,
          html ? message.html : std::string(),
          message.text,
          std::string(),
          attachDateText(message.dateReceived),
          attachDateText(message.dateSent),
          std::int64_t{message.sent ? 1 : 0}};
}

// Takes the list by value, so the caller's parameters keep the real key and bodies. Expects the
// key at index 0; the size checks let shorter lists through.
ns::Array loggableAttachParameters(ns::Array parameters) {
  if (!parameters.empty()) parameters[0] = "[key]";
  if (parameters.size() > 9) parameters[9] = "[html_here]";
  if (parameters.size() > 10) parameters[10] = "[text_here]";
  return parameters;
}

// The bodies are written only after the last upload, so an exception from `upload` leaves both as
// they were. An empty HTML body stays empty, which keeps the message a "TEXT" one in
// attachParameters.
void updateBodies(std::string& html, std::string& text, const std::vector<AttachmentFile>& files,
                  const std::string& downloadBase, const Uploader& upload) {
  std::string copy = html;
  // Counts all attachments, including those whose upload fails below: one gives "1 Attachment",
  // three give "3 Attachments".
  const std::size_t count = files.size();
  const std::string number = std::to_string(count);
  const std::string suffix = count == 1 ? "" : "s";
  std::string lines = "\n------ " + number + " Attachment" + suffix + " ------\n";
  std::string list = "\n<hr>\n<p>" + number + " Attachment" + suffix + "</p>\n<ul>\n";
  for (const auto& file : files) {
    const std::optional<std::int64_t> id = upload ? upload(file) : std::nullopt;
    // Only ids from 1 on become links: 57 gives "NAME => BASE57" in the text and a link to the
    // same address in the HTML. -1 is the refused file type and gets its own wording; no id gets
    // the general one.
    if (id && *id >= 1) {
      const std::string address = downloadBase + std::to_string(*id);
      lines += file.name + " => " + address + "\n";
      list += "<li><a href=\"" + core::escapeHtml(address) + "\">" + core::escapeHtml(file.name) +
              "</a> (" + core::escapeHtml(address) + ")</li>\n";
    } else {
      const std::string line =
          file.name + (id && *id == -1 ? " => Infusionsoft rejected this file attachment.\n"
                                       : " => could not be uploaded.\n");
      lines += line;
      list += core::escapeHtml(line);
    }
    QVL_LOG_DEBUG("FileName of attachment is:%@  data is: %@ bytes", file.name,
                  std::to_string(file.bytes.size()));
  }
  // Done before the list goes in, so the search sees only the message's own HTML and the position
  // of "</body>" is taken after the text has shrunk.
  removeInlineElements(copy, files);
  list += "</ul>\n";
  QVL_LOG_DEBUG("Links\nText: %@\nHTML: %@", lines, list);
  text += lines;
  const auto end = copy.find("</body>");
  if (!copy.empty() && end != std::string::npos) copy.insert(end, list);
  html = std::move(copy);
}

// --- Sending now, on the calling thread ---------------------------------------------------------

bool InfusionsoftController::waitForRenewedKey(const std::string& oldKey) {
  if (!oauth_) return false;
  auto self = shared();
  // `renewing_` is tested and set on the main queue, so several refused requests waiting at once
  // start one renewal between them. `self` keeps the controller alive until the block has run.
  ns::Queue::main().async([self] {
    if (self->renewing_) return;
    self->renewing_ = true;
    self->oauth_->forceRenewalNow();
  });
  // The steady clock keeps the 30 seconds right when the system time is changed during the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kRenewalWaitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string key = apiKey();
    if (!key.empty() && key != oldKey) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QVL_LOG_ERROR("No renewed key came within %@ seconds", std::to_string(kRenewalWaitSeconds));
  return false;
}

// `parameters` come without the key, which goes in at the front here. `sent` receives the request
// as it last went out, so the caller can report it after a failure.
xmlrpc::SendResult InfusionsoftController::sendNow(std::string_view method, ns::Array parameters,
                                                   xmlrpc::Request& sent) {
  // One request, built once: a resend after a renewal only swaps the key and the address, so the
  // parameters (a file's base64 text among them) are never copied.
  auto credentialsNow = credentials();
  parameters.insert(parameters.begin(), ns::Value(credentialsNow.key));
  sent = xmlrpc::Request(credentialsNow.url, std::string(method), std::move(parameters));
  sent.timeoutSeconds = transferTimeout();
  // Sends at most twice. The second result is returned whatever it is, so a key refused again
  // cannot start an endless round of renewals.
  for (int attempt = 0;; ++attempt) {
    auto result = xmlrpc::send(sent);
    if (attempt == 1 || !isInvalidKey(result)) return result;
    QVL_LOG_VERBOSE("Invalid Temporary Key! Retrying Request.");
    // Without a new key the first refusal is what the caller gets, not a separate timeout error.
    if (!waitForRenewedKey(credentialsNow.key)) return result;
    credentialsNow = credentials();
    sent.url = credentialsNow.url;
    sent.params.front() = credentialsNow.key;
  }
}

// --- Uploading into a file box -------------------------------------------------------------------

std::optional<std::int64_t> InfusionsoftController::uploadAttachment(
    const AttachmentFile& file, const std::optional<ns::Value>& contactId) {
  // Exactly 32 MiB (33,554,432 bytes) still goes through; one byte more is refused before any
  // encoding is done. updateBodies then writes "could not be uploaded" for it.
  if (file.bytes.size() > kMaxUploadBytes) {
    QVL_LOG_ERROR("Not uploading %@: %@ bytes is over the limit", file.name,
                  std::to_string(file.bytes.size()));
    return std::nullopt;
  }
  std::string encoded;
  // Base64 is about a third longer than the bytes, so the room is reserved once instead of growing
  // and copying a large text repeatedly.
  encoded.reserve(xmlrpc::base64Length(file.bytes.size()));
  xmlrpc::appendBase64(encoded, file.bytes);
  return uploadToFileBox(file.name, std::move(encoded), contactId);
}

std::optional<std::int64_t> InfusionsoftController::uploadToFileBox(
    const std::string& name, std::string base64, const std::optional<ns::Value>& contactId) {
  // The send blocks until the CRM answers, and a renewal inside sendNow needs the main queue to be
  // running.
  if (ns::RunLoop::isMainThread()) {
    QVL_LOG_ERROR("Cannot upload to file box from the main thread!!");
    return std::nullopt;
  }
  // An empty file ends here as well, since its base64 text is empty.
  if (name.empty() || base64.empty() || apiKey().empty()) return std::nullopt;
  ns::Array parameters;
  // Without a contact the parameter is left out altogether, not sent as an empty value.
  if (contactId) parameters.push_back(*contactId);
  parameters.emplace_back(name);
  parameters.emplace_back(std::move(base64));
  xmlrpc::Request sent;
  const auto result = sendNow(kMethodUploadFile, std::move(parameters), sent);
  if (result && !result.response().isFault) {
    const ns::Value& answer = result.response().object;
    // An answer that is not an integer becomes 0 and is treated like an invalid id, so callers
    // only ever see ids from 1 on.
    const std::int64_t id = answer.kind() == ns::Value::Kind::kInteger ? answer.integerValue() : 0;
    if (id < 1) {
      QVL_LOG_ERROR("The file box answered no file id for %@: %@", name, answer);
      return std::nullopt;
    }
    if (contactId) {
      // The contact's file box is loaded again on the main queue, so the new file can show up
      // there. The upload does not wait for it.
      auto self = shared();
      ns::Queue::main().async(
          [self, contact = *contactId] { self->loadFileBoxForContact(contact); });
    }
    return id;
  }
  QVL_LOG_FEATURE(1, "Error uploading a file to the filebox:fault:%@ error:%@", faultText(result),
                  errorText(result));
  // faultText is empty when no answer came, so an unreachable CRM never ends up in this branch.
  if (faultText(result).find("Unsupported file type") != std::string::npos) {
    std::string description = localized("FILEBOX_BAD_FILE_TYPE: %@");
    if (const auto at = description.find("%@"); at != std::string::npos)
      description.replace(at, 2, name);
    // The alert belongs on the main thread and this runs on another. The description is captured
    // by copy because this method returns before the alert is shown.
    ns::Queue::main().async([description] {
      QVL_LOG_ERROR("MRPErrorDomain %@: %@", std::to_string(kBadFileTypeCode), description);
      auto alert = ui::Alert::make();
      if (!alert) return;
      alert->setMessageText(description);
      alert->addButton("OK");
      alert->run({});
    });
    // Sets a refused type apart from the other failures, so updateBodies can say that the file was
    // rejected.
    return -1;
  }
  // The request as the error report shows it: no file contents (and the contents not copied).
  xmlrpc::Request shown(sent.url, sent.method);
  // Copies all parameters but the last, which is the base64 text, and the next line puts "[data]"
  // in its place. The check for an empty list keeps the end from moving before the beginning.
  shown.params.assign(sent.params.begin(), sent.params.end() - (sent.params.empty() ? 0 : 1));
  shown.params.emplace_back("[data]");
  postSupportError(kQVLLogAndSendSupportErrorNotification, shown,
                   result ? &result.response() : nullptr);
  return std::nullopt;
}

// --- Attaching a message -------------------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::addMessage(const Id& message,
                                                                      const ns::Value& contactId) {
  QVL_LOG_DEBUG("Attempting to add a new message: %@",
                message ? message->description() : std::string("(null)"));
  if (!message) return std::nullopt;
  if (!canFulfillRequests()) {
    logNotReady("a message attach");
    // An attach that cannot start is still announced as failed, so neither the recording nor the
    // user is left waiting for an outcome.
    attachEnded(objc::send<std::string>(message, "uniqueQuorvellaID"),
                objc::send<std::string>(message, "subject"), contactId, 0, false,
                localized("The CRM cannot take requests now."));
    return std::nullopt;
  }
  // Called on the main thread, it queues itself on a global queue and returns nothing at once; the
  // outcome then shows only through attachEnded. The second call checks canFulfillRequests again,
  // as that may have changed meanwhile.
  if (ns::RunLoop::isMainThread()) {
    auto self = shared();
    ns::Queue::global().async(
        [self, message, contactId] { (void)self->addMessage(message, contactId); });
    return std::nullopt;
  }
  QVL_LOG_DEBUG("Will add to contact ID: %@", contactId);
  Id target = message;
  // When a copy of the sent message is associated with this one, it is read in its place, and it
  // is taken off the message in the same step.
  if (Id copy = objc::removeAssociatedObject(*message, objc::sel("qvlSentMessage").address()))
    target = copy;

  MessageForAttach read;
  read.uniqueID = objc::send<std::string>(target, "uniqueQuorvellaID");
  read.subject = objc::send<std::string>(target, "subject");
  read.senderName = objc::send<std::string>(target, "senderDisplayName");
  read.senderAddress = bareAddress(objc::send<std::string>(target, "sender"));
  read.sent = isOwnAddress(read.senderAddress);
  read.to = addressesOf(objc::send<Id>(target, "toRecipients"));
  read.cc = addressesOf(objc::send<Id>(target, "ccRecipients"));
  read.bcc = addressesOf(objc::send<Id>(target, "bccRecipients"));
  read.dateReceived = objc::send<double>(target, "dateReceivedAsTimeIntervalSince1970");
  read.dateSent = objc::send<double>(target, "dateSentAsTimeIntervalSince1970");
  // The bodies are read on the message queue while this thread waits, so capturing `read` and
  // `target` by reference holds. If the reading fails, the attach goes on with whatever was filled
  // in by then.
  if (const auto ran = addMessageQueue().sync([&] { readBodies(target, read); }); !ran) {
    QVL_LOG_ERROR("The message bodies could not be read: %@", ran.error());
  }

  // Has to come before attachParameters, which takes the bodies as they are at that moment; later
  // changes would not reach the CRM. Without attachments the bodies go out untouched.
  if (!read.attachments.empty()) {
    const auto stored = core::SettingsDomain().objectForKey(core::keys::kApplicationName);
    const std::string account =
        stored && stored->as<std::string>() ? *stored->as<std::string>() : std::string();
    const std::string base =
        "https://" + account + "." + configuration_.accountDomain + "/Download?Id=";
    updateBodies(read.html, read.text, read.attachments, base,
                 [&](const AttachmentFile& file) { return uploadAttachment(file, contactId); });
  }

  // This key only fills index 0 so that the logged copy has its usual positions. It is erased
  // again before sending.
  const auto [key, url] = credentials();
  ns::Array parameters = attachParameters(key, contactId, read);
  const ns::Value shown(loggableAttachParameters(parameters));
  QVL_LOG_SECURE(::qvl::kLogFlagVerbose, "Parameters:*%@", shown);
  QVL_LOG_DEBUG("Message sending parameters: %@", shown);
  parameters.erase(parameters.begin());  // sendNow puts the current key first
  xmlrpc::Request sent;
  const auto result = sendNow(kMRPMethodEmailAttach, std::move(parameters), sent);
  const bool taken = result && !result.response().isFault;
  std::string reason;
  if (!taken) {
    reason = result ? "The CRM refused the message: " + result.response().faultString
                    : "The CRM could not be reached: " + result.error().message;
    QVL_LOG_ERROR("The message %@ was not attached: %@", read.subject, reason);
    xmlrpc::Request report = sent;
    // `sent` has the key at the front again, put there by sendNow, so the same three indexes are
    // hidden in the report.
    report.params = loggableAttachParameters(std::move(report.params));
    postSupportError(kQVLLogAndSendSupportErrorNotification, report,
                     result ? &result.response() : nullptr);
  } else {
    QVL_LOG_DEBUG("Response for add email: %@", result.response().object);
  }
  attachEnded(read.uniqueID, read.subject, contactId, read.sent ? 1 : 0, taken, reason);
  return newUUID();
}

// The common end of an attach, whether taken, refused or never started. The recording controller
// hears of it first, then the user gets a notification, which is delivered even when there is no
// controller. `direction` is 1 for a message the user sent and 0 otherwise, and is passed on only
// on success.
void InfusionsoftController::attachEnded(const std::string& messageID, const std::string& subject,
                                         const ns::Value& contactId, int direction, bool taken,
                                         const std::string& reason) {
  tellRecording(messageID, [&](const Id& controller) {
    if (taken) {
      objc::send<void(std::string, long long, long)>(
          controller, "addedMessageID:toInfusionsoftContact:direction:", messageID,
          static_cast<long long>(contactId.integerValue()), static_cast<long>(direction));
    } else {
      objc::send<void(std::string, std::string)>(
          controller, "attachFailedForMessageID:reason:", messageID, reason);
    }
  });
  ns::UserNotification note;
  note.title = localized(taken ? "Added email to Infusionsoft" : "Email not added to Infusionsoft");
  note.subtitle = "'" + subject + "'";
  if (!taken) note.informativeText = reason;
  note.identifier = newUUID();
  ns::UserNotificationCenter::defaultCenter().deliver(std::move(note));
}

}  // namespace qv::crm
