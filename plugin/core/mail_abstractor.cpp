/*
 * Turns the bundle's two class-name tables into a map from any listed name to the name for the
 * current release. A rebuild joins the tables, picks the release number, builds a new map and
 * publishes it in one atomic store. Readers take a shared pointer to a finished map, so one they
 * already hold stays valid and unchanged across a rebuild.
 */
#include "plugin/core/mail_abstractor.h"

#include <optional>
#include <utility>

#include "platform/foundation/plist.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/system_log.h"

namespace qv::core {
namespace {

constexpr long kOldestRelease = 7;

std::string releaseKey(long minor) {
  return "10." + std::to_string(minor);
}

// The array of a mapping table of the bundle; nothing for a missing or malformed file.
void appendTable(std::string_view name, ns::Array& joined) {
  const auto bundle = pluginBundle();
  if (!bundle) return;
  const auto path = bundle->pathForResource(name, "plist");
  if (!path) return;
  auto table = ns::readPlistFile(*path);
  if (!table.ok()) return;
  if (auto* entries = table->as<ns::Array>()) {
    for (auto& entry : *entries)
      joined.push_back(std::move(entry));
  }
}

// A missing release key and a value that is not a string both count as no name, which lets the
// caller fall back to an older release.
std::optional<std::string> nameFor(const ns::Dictionary& entry, long minor) {
  const ns::Value* value = ns::find(entry, releaseKey(minor));
  const auto* text = value != nullptr ? value->as<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

void addAbstractorMethods(objc::Class& cls) {
  using objc::SEL;
  objc::addMethod(
      cls.metaclass(), objc::sel("sharedInstance"),
      objc::imp([](objc::Class&, SEL) -> objc::Id { return MRPMailAbstractor::sharedInstance(); }));
  objc::addMethod(&cls, objc::sel("init"), objc::imp([](MRPMailAbstractor& self, SEL) {
    // The test version is cleared before the rebuild, so the first mapping is for the running
    // release.
    self.setTestVersionOS(-1);
    self.rebuildCurrentMappings();
    return self.self();
  }));
  objc::addMethod(&cls, objc::sel("rebuildCurrentMappings"),
                  objc::imp([](MRPMailAbstractor& self, SEL) { self.rebuildCurrentMappings(); }));
  objc::addMethod(&cls, objc::sel("osMinorVersion"),
                  objc::imp([](MRPMailAbstractor& self, SEL) { return self.osMinorVersion(); }));
  objc::addMethod(&cls, objc::sel("testVersionOS"),
                  objc::imp([](MRPMailAbstractor& self, SEL) { return self.testVersionOS(); }));
  objc::addMethod(&cls, objc::sel("setTestVersionOS:"),
                  objc::imp([](MRPMailAbstractor& self, SEL, long long version) {
                    self.setTestVersionOS(version);
                  }));
}

const objc::ClassRegistrar registrar{{.name = std::string(kMailAbstractorClassName),
                                      .factory = objc::instanceFactory<MRPMailAbstractor>(),
                                      .setup = &addAbstractorMethods}};

}  // namespace

std::shared_ptr<MRPMailAbstractor> MRPMailAbstractor::sharedInstance() {
  // Kept for the whole process, past the end of static destruction.
  static const auto* const instance =
      new std::shared_ptr<MRPMailAbstractor>(std::dynamic_pointer_cast<MRPMailAbstractor>(
          objc::make(objc::getClass(kMailAbstractorClassName))));
  return *instance;
}

std::shared_ptr<const MRPMailAbstractor::Mappings> MRPMailAbstractor::mappings() const {
  return mappings_.load();
}

// The order of the tables matters: a name listed in both takes its entry from the plug-in's table,
// which is joined last. If neither can be read, the map is empty. Setting a test version changes
// nothing until this runs again.
void MRPMailAbstractor::rebuildCurrentMappings() {
  ns::Array joined;
  appendTable("MailVersionClassMappings", joined);
  appendTable("PluginClassMappings", joined);
  mappings_.store(std::make_shared<const Mappings>(buildMappings(joined, osMinorVersion())));
}

long MRPMailAbstractor::osMinorVersion() {
  const long long test = testVersionOS();
  if (test > 0) return static_cast<long>(test);
  // 0 stands for not read yet, so a failed read is tried again at the next call. Threads that get
  // here together may each read the file, which costs time but does no harm.
  const long remembered = rememberedMinor_.load(std::memory_order_relaxed);
  if (remembered != 0) return remembered;
  const auto numbers = readReleaseNumbers();
  if (!numbers) return 0;
  rememberedMinor_.store(numbers->minor, std::memory_order_relaxed);
  return numbers->minor;
}

MRPMailAbstractor::Mappings buildMappings(const ns::Array& tables, long minor) {
  // Every listed name to the entry that lists it; a name in several entries keeps the last.
  std::map<std::string, const ns::Dictionary*, std::less<>> index;
  // The index points into the tables instead of copying entries, so it is valid only while they
  // are.
  for (const ns::Value& value : tables) {
    const auto* entry = value.as<ns::Dictionary>();
    if (entry == nullptr) continue;
    for (const auto& [release, name] : *entry) {
      if (const auto* text = name.as<std::string>()) index.insert_or_assign(*text, entry);
    }
  }

  MRPMailAbstractor::Mappings mappings;
  // For an entry with "A" at 10.11 and "B" at 10.13, release 12 has no name and falls back to "A".
  // B then maps to A, while A already has the right name and gets no entry.
  for (const auto& [name, entry] : index) {
    std::optional<std::string> replacement = nameFor(*entry, minor);
    if (!replacement && minor > kOldestRelease) {
      // Only older releases are tried, nearest first. For release 10 that entry has nothing down
      // to 10.7, so both names are reported and left out.
      for (long older = minor - 1; older >= kOldestRelease && !replacement; --older) {
        replacement = nameFor(*entry, older);
      }
    }
    if (!replacement) {
      reportInconsistency("Could not find a mapping for %@ or lower in %@", releaseKey(minor),
                          ns::Value(tables));
      continue;
    }
    if (*replacement != name) mappings.emplace(name, std::move(*replacement));
  }
  return mappings;
}

}  // namespace qv::core
