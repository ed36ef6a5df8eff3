#pragma once

// The fault of a support-error notification and the texts made from it: the log entry and the
// report's HTML sections. Every value shown in the report is HTML-escaped, so markup or format
// directives in a request, an answer or the system information show as text.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::errors {

// The normalised fault: an error value, the CRM client's dictionary ("request", "response",
// "error"), or any other object (shown nowhere).
struct Fault {
  std::optional<std::string> error;
  std::optional<std::string> request;
  std::optional<std::string> response;
  bool unknown = false;
};

Fault normaliseFault(const objc::Id& object);

// The log entry; the system information shows as "(null)" when none came.
std::string logEntryText(const Fault& fault, const std::optional<ns::Dictionary>& systemInfo);

// The sections, in order ERROR, REQUEST, RESPONSE, DEBUG INFO, with the rule between them.
std::string reportSections(const Fault& fault, const std::optional<ns::Dictionary>& systemInfo);
// The template with its first "%@" replaced by the sections (nothing else in it is read as a
// format); the sections alone when it holds none.
std::string fillReportTemplate(std::string_view reportTemplate, std::string_view sections);

}  // namespace qv::errors
