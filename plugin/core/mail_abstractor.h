#pragma once

// The class-mapping tables. The mail client's classes change their names between releases; two
// optional tables in the plug-in bundle's resources, "MailVersionClassMappings.plist" (the mail
// client's classes) and "PluginClassMappings.plist" (the plug-in's), list for each class its name
// per release: an array of dictionaries from a release key ("10.11", "10.13") to a class name.
// The shared MRPMailAbstractor turns them into the map from a class name to the name to use on the
// running release; MRPClassFromString consults it last.
//
// MRPMailAbstractor is a runtime class (derived from NSObject) answering +sharedInstance, -init,
// -rebuildCurrentMappings, -osMinorVersion ("l@:"), -testVersionOS ("q@:") and
// -setTestVersionOS: ("v@:q").

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr std::string_view kMailAbstractorClassName = "MRPMailAbstractor";

class MRPMailAbstractor final : public objc::Object {
 public:
  using Mappings = std::map<std::string, std::string, std::less<>>;

  explicit MRPMailAbstractor(objc::Class* cls) : Object(cls) {}

  // The single instance, made once with alloc and init.
  static std::shared_ptr<MRPMailAbstractor> sharedInstance();

  // From a class name to its name on the running release; only names that differ are entries.
  std::shared_ptr<const Mappings> mappings() const;

  // A positive value is used instead of the running release's minor number when the mapping is
  // next built; -1 at creation.
  long long testVersionOS() const { return testVersionOS_.load(std::memory_order_relaxed); }
  void setTestVersionOS(long long version) {
    testVersionOS_.store(version, std::memory_order_relaxed);
  }

  // Reads the tables from the plug-in bundle and builds the mapping for osMinorVersion().
  void rebuildCurrentMappings();

  // testVersionOS when positive, else the running release's minor number, read once.
  long osMinorVersion();

 private:
  std::atomic<long long> testVersionOS_{-1};
  std::atomic<long> rememberedMinor_{0};
  std::atomic<std::shared_ptr<const Mappings>> mappings_{std::make_shared<const Mappings>()};
};

// The mapping for release 10.<minor> from the joined tables. A listed name without a value for
// that release falls back to the nearest older release down to 10.7 (from 10.8 on); one without
// any is a defect of the tables and is reported.
MRPMailAbstractor::Mappings buildMappings(const ns::Array& tables, long minor);

}  // namespace qv::core
