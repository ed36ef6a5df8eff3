/*
 * Joins two separately stored parts, the account's name from the settings and the CRM's domain
 * from a bundled property list, into one address. Both are read anew on each call, so a changed
 * account shows at once.
 */
#include "plugin/sidebar/account_page.h"

#include "platform/foundation/plist.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/account_address.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"

namespace qv::sidebar {
namespace {

// A missing bundle, file or field, a value of the wrong type and an empty text all end as nothing.
std::optional<std::string> accountDomain() {
  const auto bundle = core::pluginBundle();
  if (!bundle) return std::nullopt;
  const auto read = ns::readPlistFile(bundle->resourcePath() / "CRMService.plist");
  const auto* fields = read ? read->as<ns::Dictionary>() : nullptr;
  const ns::Value* domain = fields ? ns::find(*fields, "AccountDomain") : nullptr;
  const auto* text = domain ? domain->as<std::string>() : nullptr;
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// An empty name passes here; accountAddress judges its form.
std::optional<std::string> accountName() {
  const auto value = core::SettingsDomain().objectForKey(core::keys::kApplicationName);
  const auto* text = value ? value->as<std::string>() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace

std::optional<std::string> signedInAccountAddress() {
  const auto name = accountName();
  const auto domain = accountDomain();
  return name && domain ? core::accountAddress(*name, *domain) : std::nullopt;
}

}  // namespace qv::sidebar
