#pragma once

// Helpers for the hook engine's and the class resolution's tests. Classes live for the whole
// process, so every test makes its classes under fresh names; a provider's name is its target's
// name, "_" and a suffix, so target names here never contain "_".

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"
#include "tests/support/temp_dir.h"
#include "plugin/core/swizzle.h"

namespace qv::core::testing {

// A fresh class name starting with `stem`, without "_".
inline std::string freshName(std::string_view stem) {
  static std::atomic<int> counter{0};
  return std::string(stem) + "N" + std::to_string(++counter);
}

// A registered subclass of `superclass`.
inline objc::Class* makeClass(objc::Class* superclass, const std::string& name) {
  objc::Class* cls = objc::allocateClassPair(superclass, name);
  objc::registerClassPair(cls);
  return cls;
}

inline const objc::Imp* answering(std::string text) {
  return objc::imp([text](objc::Object&, objc::SEL) { return text; });
}

inline std::string ask(objc::Object* receiver, std::string_view selector) {
  return objc::send<std::string>(receiver, objc::sel(selector));
}

// A provider class under construction: methods and properties are added in the order given, then
// build() registers it as a subclass of MRPSwizzle.
class ProviderBuilder {
 public:
  explicit ProviderBuilder(std::string name)
      : cls_(objc::allocateClassPair(swizzleClass(), std::move(name))) {}

  ProviderBuilder& method(std::string_view selector, const objc::Imp* imp) {
    objc::addMethod(cls_, objc::sel(selector), imp);
    return *this;
  }
  ProviderBuilder& answer(std::string_view selector, std::string text) {
    return method(selector, answering(std::move(text)));
  }
  ProviderBuilder& classMethod(std::string_view selector, const objc::Imp* imp) {
    objc::addMethod(cls_->metaclass(), objc::sel(selector), imp);
    return *this;
  }
  ProviderBuilder& classAnswer(std::string_view selector, std::string text) {
    return classMethod(selector, objc::imp([text](objc::Class&, objc::SEL) { return text; }));
  }
  ProviderBuilder& property(std::string_view name, std::string_view attributes) {
    objc::addProperty(cls_, name, attributes);
    return *this;
  }
  objc::Class* build() {
    objc::registerClassPair(cls_);
    return cls_;
  }

 private:
  objc::Class* cls_;
};

// A folder of its own under the system's temporary folder, removed with everything in it.
using TemporaryFolder = qvtest::TempDir;

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void writePlist(const std::filesystem::path& path, const ns::Value& value) {
  auto xml = ns::writePlistXml(value);
  writeFile(path, xml.ok() ? xml.value() : std::string());
}

// A bundle made in `folder` (an information list and nothing else yet), opened.
inline std::shared_ptr<ns::Bundle> makeBundle(const std::filesystem::path& folder) {
  writePlist(
      folder / "Contents/Info.plist",
      ns::Dictionary{{"CFBundleIdentifier", "test.quorvella." + folder.filename().string()}});
  auto bundle = ns::Bundle::open(folder);
  return bundle.ok() ? bundle.value() : nullptr;
}

// A system version file giving `productVersion`.
inline void writeVersionFile(const std::filesystem::path& path, std::string_view productVersion) {
  writePlist(path, ns::Dictionary{{"ProductName", "Mac OS X"},
                                  {"ProductVersion", std::string(productVersion)}});
}

}  // namespace qv::core::testing
