/*
 * Wraps one named user-defaults domain and caches nothing: each read fetches the domain again, and
 * the typed getters go through objectForKey. setObject and removeObject are small edits run inside
 * update(), which leaves the locking and writing to the defaults object. That object is held by
 * reference, so it must outlive this one.
 */
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {

SettingsDomain::SettingsDomain(std::string name, ns::UserDefaults& defaults)
    : name_(std::move(name)), defaults_(defaults) {}

ns::Dictionary SettingsDomain::read() const {
  return defaults_.persistentDomain(name_).value_or(ns::Dictionary{});
}

bool SettingsDomain::exists() const {
  // Asks for the optional itself, because read() turns a missing domain into an empty dictionary.
  return defaults_.persistentDomain(name_).has_value();
}

std::optional<ns::Value> SettingsDomain::objectForKey(std::string_view key) const {
  const ns::Dictionary domain = read();
  // The value is returned as a copy, since `domain` is a local that ends with this call.
  if (const ns::Value* value = ns::find(domain, key)) return *value;
  return std::nullopt;
}

bool SettingsDomain::boolForKey(std::string_view key) const {
  return objectForKey(key).value_or(ns::Value{}).boolValue();
}

std::int64_t SettingsDomain::integerForKey(std::string_view key) const {
  return objectForKey(key).value_or(ns::Value{}).integerValue();
}

double SettingsDomain::doubleForKey(std::string_view key) const {
  return objectForKey(key).value_or(ns::Value{}).doubleValue();
}

ns::Status SettingsDomain::update(const std::function<void(ns::Dictionary&)>& change) {
  return defaults_.updatePersistentDomain(name_, change);
}

ns::Status SettingsDomain::setObject(std::string_view key, ns::Value value) {
  if (value.isNull()) return removeObject(key);
  return update([&](ns::Dictionary& domain) { domain.insert_or_assign(std::string(key), value); });
}

ns::Status SettingsDomain::removeObject(std::string_view key) {
  return update([&](ns::Dictionary& domain) {
    // An absent key leaves the dictionary as it was, so removing a key twice does no harm.
    if (auto found = domain.find(key); found != domain.end()) domain.erase(found);
  });
}

ns::Status SettingsDomain::removeDomain() {
  return defaults_.removePersistentDomain(name_);
}

}  // namespace qv::core
