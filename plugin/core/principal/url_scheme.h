#pragma once

// The plug-in's links in messages, "quorvella:" (case ignored), through MailApp_MRP's
// handleClickOnURL:visibleText:window:dontSwitch:, exchanged into the client's application class.
// A link of another scheme goes to the client's own handling, whose answer is answered.
//
//   quorvella://show-pane/…/config    preferences on tab 0; …/options on tab 2; any other last path
//                                     component does nothing (compared exactly); YES
//   quorvella://open-url/<address>    the address in the default browser when it is absolute and
//                                     http, https or mailto; another scheme is logged and not
//                                     opened (a received message must not open local files or run
//                                     scripts); no valid address does nothing; YES either way
//   quorvella://<other host>/…        a modal alert "UNKNOWN_URL_FORMAT" with one button "CLOSE"
//                                     (both localized) and the plug-in's icon; NO
// The host is compared in lower case.

#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// What a link asks for.
struct UrlSchemeAction {
  enum class Kind { notOurs, showTab, nothing, open, refused, unknownHost } kind;
  long tab = -1;        // showTab
  std::string address;  // open, refused
};

UrlSchemeAction actionForLink(std::string_view link);

}  // namespace qv::core
