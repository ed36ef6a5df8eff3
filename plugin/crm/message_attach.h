#pragma once

// Attaching a Mail message to a CRM contact: what "APIEmailService.attachEmail" is sent, the
// attachment links added to the bodies after the attachments went into the contact's file box, and
// the date texts. These are plain functions of values; the client's operations that read the
// message and send the requests are InfusionsoftController::addMessage and uploadToFileBox
// (message_attach.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace qv::crm {

// The largest attachment put into a file box; a larger one is left out with a line saying so.
inline constexpr std::size_t kMaxUploadBytes = std::size_t{32} << 20;
// How long an attach or upload refused for its key waits for the renewed key before it fails.
inline constexpr double kRenewalWaitSeconds = 30;
// How long an attach or upload waits for the CRM's whole answer unless the client was given another
// time (InfusionsoftController::setTransferTimeout).
inline constexpr double kTransferTimeoutSeconds = 60;

struct AttachmentFile {
  std::string name;
  ns::Data bytes;
};

// What the attach request carries of a message, read from it on the attaching queue.
struct MessageForAttach {
  std::string uniqueID;  // the message's uniqueQuorvellaID
  std::string senderName;
  std::string senderAddress;
  std::vector<std::string> to, cc, bcc;  // bare addresses
  std::string subject;
  std::string html;  // empty when the message has no HTML body
  std::string text;
  double dateReceived = 0;  // seconds since 1970
  double dateSent = 0;
  bool sent = false;  // the sender is one of the user's own addresses
  std::vector<AttachmentFile> attachments;
};

// "2015-03-07 14:05:09": the moment in a fixed zone five hours behind GMT, without summer time.
std::string attachDateText(double secondsSince1970);

// The 15 parameters of the attach request, in order (the bodies as they are now).
ns::Array attachParameters(const std::string& key, const ns::Value& contactId,
                           const MessageForAttach& message);
// The copy that may be logged: the key as "[key]", the bodies as "[html_here]" and "[text_here]".
ns::Array loggableAttachParameters(ns::Array parameters);

// What an upload gave: the new file's id, -1 for a file type the CRM refused, or nothing.
using Uploader = std::function<std::optional<std::int64_t>(const AttachmentFile& file)>;

// Uploads each attachment and adds its line to the text body and its link to the HTML body (only
// when the HTML has "</body>"), and takes each attachment's inline element out of the HTML.
// `downloadBase` is the address a file id is appended to.
void updateBodies(std::string& html, std::string& text, const std::vector<AttachmentFile>& files,
                  const std::string& downloadBase, const Uploader& upload);

}  // namespace qv::crm
