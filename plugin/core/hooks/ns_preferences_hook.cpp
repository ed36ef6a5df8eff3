// NSPreferences_MRP (up to 10.12): puts the plug-in's page into the client's preferences object
// once per process, and its toolbar item into a panel the client built before the page was there.

#include <algorithm>

#include "platform/foundation/collections.h"
#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/preferences_toolbar.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

bool pageAdded = false;  // main thread

// An entry of the plug-in bundle's string table "data"; the key itself when it is missing.
std::string dataEntry(std::string_view key) {
  const auto bundle = pluginBundle();
  return bundle ? bundle->localizedString(key, {}, "data") : std::string(key);
}

// The identifiers of the toolbar's items.
std::vector<std::string> toolbarIdentifiers(const Id& toolbar) {
  std::vector<std::string> identifiers;
  for (const Id& item : ns::objectsOf(objc::send<Id>(toolbar, "items")))
    identifiers.push_back(objc::send<std::string>(item, "itemIdentifier"));
  return identifiers;
}

// The page's toolbar item, when the panel is built and lacks it at the position of its title.
void insertToolbarItem(const Id& prefs, const std::string& name) {
  const Id panel = objc::send<Id>(prefs, "_preferencesPanel");
  const auto titles = mail::stringsOf(objc::send<Id>(prefs, "_preferenceTitles"));
  const Id toolbar = panel ? objc::send<Id>(panel, "toolbar") : Id();
  if (!toolbar || titles.empty()) return;
  if (const auto at = toolbarInsertionIndex(titles, toolbarIdentifiers(toolbar), name)) {
    objc::send<void(std::string, long)>(toolbar, "insertItemWithItemIdentifier:atIndex:", name,
                                        *at);
  }
}

Id sharedPreferences(Class& self, SEL) {
  const Id prefs = objc::send<Id>(&self, "MRP_sharedPreferences");
  if (!prefs || pageAdded) return prefs;
  const std::string name = dataEntry("PluginName");
  Class* moduleClass = MRPClassFromString(dataEntry("PrefsOwnerClass"));
  const Id module = moduleClass ? objc::send<Id>(moduleClass, "sharedInstance") : Id();
  if (module) {
    const auto modules = ns::objectsOf(objc::send<Id>(prefs, "_preferenceModules"));
    if (std::find(modules.begin(), modules.end(), module) == modules.end())
      objc::send<void(std::string, Id)>(prefs, "addPreferenceNamed:owner:", name, module);
    insertToolbarItem(prefs, name);
  }
  pageAdded = true;
  return prefs;
}

const objc::ClassRegistrar kPreferencesHook{
    {.name = "NSPreferences_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPOSVersion() <= 12) swizzle(provider);
                   }));
       objc::addMethod(cls.metaclass(), objc::sel("sharedPreferences"),
                       objc::imp(&sharedPreferences));
     }}};

}  // namespace
}  // namespace qv::core
