/*
 * Interns selector names in a table that lives as long as the process. Each name is stored once
 * and a SEL holds the address of that string, so equal names give equal pointers. Known names need
 * only the shared lock.
 */
#include "platform/objc/selector.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace objc {
namespace {

struct SelectorTable {
  std::shared_mutex mutex;
  // Keys view the owned names, whose addresses never change.
  std::unordered_map<std::string_view, std::unique_ptr<const std::string>> names;
};

SelectorTable& table() {
  static auto* t = new SelectorTable;  // selectors stay valid for the whole process
  return *t;
}

const std::string& emptyName() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::string& SEL::name() const noexcept {
  return name_ ? *name_ : emptyName();
}

SEL sel(std::string_view name) {
  if (name.empty()) return SEL{};
  auto& t = table();
  {
    std::shared_lock lock(t.mutex);
    if (auto it = t.names.find(name); it != t.names.end()) return SEL(it->second.get());
  }
  std::unique_lock lock(t.mutex);
  // Checked again because another thread may have added the name between the two locks; a second
  // string would break pointer equality.
  if (auto it = t.names.find(name); it != t.names.end()) return SEL(it->second.get());
  auto owned = std::make_unique<const std::string>(name);
  const std::string* stored = owned.get();
  // The key must view the stored string, not the caller's name, which may not outlive this call.
  t.names.emplace(*stored, std::move(owned));
  return SEL(stored);
}

}  // namespace objc
