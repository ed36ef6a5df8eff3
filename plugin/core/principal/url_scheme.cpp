/*
 * Decides what a clicked link asks for and carries it out in the mail client. actionForLink only
 * classifies the text and has no side effects; handleClickOnURL, grafted onto the client's
 * application class, acts on the result. Links come from received messages, so an address is
 * opened only after its scheme has passed a fixed list. Links of other schemes travel on to the
 * client's own method under its prefixed name.
 */
#include "plugin/core/principal/url_scheme.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/objc/runtime.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;
using Kind = UrlSchemeAction::Kind;

constexpr std::string_view kScheme = "quorvella";

UrlSchemeAction make(Kind kind, long tab = -1, std::string address = {}) {
  return UrlSchemeAction{kind, tab, std::move(address)};
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values, so each character goes through unsigned char
  // first; bytes above 0x7f would otherwise be negative where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The last component of a path, as a path's last component reads: "/" for the root.
std::string_view lastPathComponent(std::string_view path) {
  // Trailing slashes are dropped first, so "/a/config/" gives "config". The size test keeps one
  // character, which leaves "/" for the root.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/" || path.empty()) return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits, "+", "-" or ".",
// then ":" and something more), in lower case; none for anything else or an address holding blanks
// or control characters.
std::optional<std::string> schemeOfAddress(std::string_view text) {
  const auto colon = text.find(':');
  // A colon at the start, no colon at all, or nothing after the colon means there is no usable
  // scheme: "mailto:" alone is turned down, while "MAILTO:x" gives "mailto".
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size())
    return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (const char c : text.substr(0, colon)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // The whole text is checked here, not just the scheme, so a blank or line break late in the
  // address also rejects it.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return lowerCase(text.substr(0, colon));
}

// The schemes a link in a received message may open.
bool mayOpen(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void showUnknownLinkAlert() {
  const auto& utilities = MRPUtilities::sharedInstance();
  auto alert = ui::Alert::make();
  alert->setIconPath(pluginIconPath());
  alert->setMessageText(utilities.localizedString("UNKNOWN_URL_FORMAT"));
  alert->addButton(utilities.localizedString("CLOSE"));
  alert->run([](long) {});
}

bool handleClickOnURL(objc::Object& self, SEL, std::string url, std::string visibleText, Id window,
                      bool dontSwitch) {
  const UrlSchemeAction action = actionForLink(url);
  switch (action.kind) {
    case Kind::notOurs:
      // Once the exchange is done, the prefixed selector leads to the client's original method.
      // Sending the plain selector here would come straight back into this function.
      return objc::send<bool(std::string, std::string, Id, bool)>(
          &self, "MRP_handleClickOnURL:visibleText:window:dontSwitch:", url, std::move(visibleText),
          std::move(window), dontSwitch);
    case Kind::showTab:
      objc::send<void(long)>(sidebarModuleClass(), "showPrefsPanelNowForTab:", action.tab);
      return true;
    case Kind::nothing:
      return true;
    case Kind::open:
      ui::Workspace::shared().openURL(action.address);
      return true;
    case Kind::refused:
      ns::logLine("A Quorvella link asked to open an address that is not http, https or mailto: " +
                  action.address);
      return true;
    case Kind::unknownHost:
      showUnknownLinkAlert();
      return false;
  }
  // Each enumerator returns inside the switch; this line only gives the function an answer for a
  // value outside the enumeration.
  return false;
}

void addHookMethods(objc::Class& cls) {
  // swizzle splits "MailApp_MRP" into the target "MailApp" and the prefix "MRP_", which is why the
  // client's method is afterwards found as "MRP_handleClickOnURL:visibleText:window:dontSwitch:".
  addLoadStep(cls, objc::imp([](objc::Class& provider, SEL) { swizzle(provider); }));
  objc::addMethod(&cls, objc::sel("handleClickOnURL:visibleText:window:dontSwitch:"),
                  objc::imp(&handleClickOnURL));
}

const objc::ClassRegistrar kMailAppHook{
    {.name = "MailApp_MRP", .superclass = "MRPSwizzle", .setup = &addHookMethods}};

}  // namespace

UrlSchemeAction actionForLink(std::string_view link) {
  const auto url = ns::URL::parse(link);
  if (!url || url->scheme != kScheme) return make(Kind::notOurs);
  const std::string host = lowerCase(url->host);
  if (host == "show-pane") {
    const std::string_view last = lastPathComponent(url->path);
    if (last == "config") return make(Kind::showTab, 0);
    if (last == "options") return make(Kind::showTab, 2);
    return make(Kind::nothing);
  }
  if (host == "open-url") {
    std::string_view rest = url->path;
    // The path's leading slash separates host and address and is not part of the address:
    // "/mailto:x" becomes "mailto:x". A path of one or two characters is left as it is and cannot
    // pass schemeOfAddress if it starts with a slash.
    if (rest.size() >= 3 && rest.front() == '/') rest.remove_prefix(1);
    const auto scheme = schemeOfAddress(rest);
    if (!scheme) return make(Kind::nothing);
    // The refused address is carried along so that the handler can name it in the log.
    if (!mayOpen(*scheme)) return make(Kind::refused, -1, std::string(rest));
    // A web address needs a host.
    if (*scheme != "mailto" && !ns::URL::parse(rest)) return make(Kind::nothing);
    return make(Kind::open, -1, std::string(rest));
  }
  return make(Kind::unknownHost);
}

}  // namespace qv::core
