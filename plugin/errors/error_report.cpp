/*
 * Reduces a fault object to optional texts and renders them twice: as plain text for the log and
 * as HTML for the report. A part the fault lacks is left out of both, while the system information
 * has its place even when none came.
 */
#include "plugin/errors/error_report.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "plugin/core/utilities/html_escape.h"

namespace qv::errors {
namespace {

constexpr std::string_view kRule = "<hr style=\"margin-top:10px;margin-bottom:10px;\">";

// An error stored as a value is turned back into an error first, so the text is the error's own
// description.
std::string describe(const ns::Value& value) {
  if (const auto error = ns::ErrorValue::fromValue(value)) return error->description();
  return value.description();
}

std::string systemInfoText(const std::optional<ns::Dictionary>& systemInfo) {
  return systemInfo ? ns::Value(*systemInfo).description() : std::string("(null)");
}

// Only the value is escaped. The style and the heading go in as they are, so they must be fixed
// texts and never part of a fault.
std::string section(std::string_view style, std::string_view heading, std::string_view value) {
  std::string out = "<p style=\"";
  out += style;
  out += "\"><em>";
  out += heading;
  out += "</em></p><pre>";
  out += core::escapeHtml(value);
  out += "</pre>";
  return out;
}

}  // namespace

// A nil object gives an empty fault, and an object of another kind gives one marked unknown.
// Neither holds a text, so their entries show just the system information.
Fault normaliseFault(const objc::Id& object) {
  Fault fault;
  if (!object) return fault;
  if (const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(object)) {
    fault.error = error->error().description();
    return fault;
  }
  const auto boxed = std::dynamic_pointer_cast<ns::ValueObject>(object);
  const auto* dictionary = boxed ? boxed->value().as<ns::Dictionary>() : nullptr;
  if (!dictionary) {
    fault.unknown = true;
    return fault;
  }
  if (const ns::Value* error = ns::find(*dictionary, "error")) fault.error = describe(*error);
  if (const ns::Value* request = ns::find(*dictionary, "request"))
    fault.request = describe(*request);
  if (const ns::Value* response = ns::find(*dictionary, "response"))
    fault.response = describe(*response);
  return fault;
}

std::string logEntryText(const Fault& fault, const std::optional<ns::Dictionary>& systemInfo) {
  std::string text;
  if (fault.error) text += "ERROR:\n\t" + *fault.error + "\n";
  if (fault.request) text += "REQUEST\n\t" + *fault.request + "\n";
  if (fault.response) text += "RESPONSE\n\t" + *fault.response + "\n";
  text += "\n";
  text += "DEBUG INFO\n\t" + systemInfoText(systemInfo) + "\n";
  return text;
}

std::string reportSections(const Fault& fault, const std::optional<ns::Dictionary>& systemInfo) {
  std::string out;
  if (fault.error) {
    out += section("color:red;font-size:12pt;", "ERROR", *fault.error);
    out += kRule;
  }
  if (fault.request) {
    out += section("", "REQUEST", *fault.request);
    out += kRule;
  }
  if (fault.response) {
    out += section("", "RESPONSE", *fault.response);
    out += kRule;
  }
  out += section("", "DEBUG INFO", systemInfoText(systemInfo));
  return out;
}

std::string fillReportTemplate(std::string_view reportTemplate, std::string_view sections) {
  // With template "A%@B" and sections "S", at is 1 and the tail starts at 3, which gives "ASB".
  // The search is not repeated, so a "%@" inside the sections stays as text.
  const auto at = reportTemplate.find("%@");
  if (at == std::string_view::npos) return std::string(sections);
  std::string out(reportTemplate.substr(0, at));
  out += sections;
  out += reportTemplate.substr(at + 2);
  return out;
}

}  // namespace qv::errors
