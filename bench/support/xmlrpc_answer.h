#pragma once

// An XML-RPC answer returning `value`, written by our encoder as a call and turned into a
// <methodResponse>: the bytes the decode benchmarks read.

#include <string>

#include "platform/foundation/value.h"
#include "platform/xmlrpc/encoder.h"

namespace qvbench {

inline std::string answerOf(const ns::Value& value) {
  const std::string call = xmlrpc::encodeCall("Bench.answer", {value}).value();
  const auto params = call.find("<params>");
  const auto end = call.find("</methodCall>");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodResponse>" +
         call.substr(params, end - params) + "</methodResponse>";
}

}  // namespace qvbench
