// Downloading a file of a contact's file box: one "FileService.getFile" request sent on the
// calling thread, which is never the main one, so that the client does not freeze for the CRM's
// answer. The answer is the file's contents as base64 text.

#include <string>

#include "logging/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/client.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

constexpr std::string_view kMethodGetFile = "FileService.getFile";

std::string faultText(const xmlrpc::SendResult& result) {
  return result && result.response().isFault ? result.response().faultString : std::string();
}

std::string errorText(const xmlrpc::SendResult& result) {
  return result ? std::string() : result.error().message;
}

}  // namespace

std::optional<ns::Data> InfusionsoftController::downloadFileBoxItem(const ns::Value& fileId) {
  if (ns::RunLoop::isMainThread()) {
    QVL_LOG_ERROR("Cannot download from the file box on the main thread!!");
    return std::nullopt;
  }
  if (core::MRPIsEmpty(fileId) || apiKey().empty()) return std::nullopt;
  xmlrpc::Request sent;
  const auto result = sendNow(kMethodGetFile, ns::Array{fileId}, sent);
  if (result && !result.response().isFault) {
    const ns::Value& answer = result.response().object;
    if (const auto* bytes = answer.as<ns::Data>()) return *bytes;
    if (const auto* text = answer.as<std::string>()) {
      auto decoded = xmlrpc::decodeBase64(*text);
      if (decoded) return std::move(decoded).value();
      QVL_LOG_ERROR("The file box answered no base64 text for file %@: %@", fileId,
                    decoded.error());
    } else {
      QVL_LOG_ERROR("The file box answered no file contents for file %@", fileId);
    }
  }
  QVL_LOG_FEATURE(1, "Error downloading a file from the filebox:fault:%@ error:%@",
                  faultText(result), errorText(result));
  postSupportError(kQVLLogAndSendSupportErrorNotification, sent,
                   result ? &result.response() : nullptr);
  return std::nullopt;
}

}  // namespace qv::crm
