#pragma once

// Bundles in the desktop layout:
//   <folder>/Contents/Info.plist              the information list (exactly this name)
//   <folder>/Contents/MacOS/<CFBundleExecutable>
//   <folder>/Contents/Resources/...           resources; string tables are
//                                             Resources/<table>.strings, property lists holding a
//                                             dictionary of string to string
//
// A bundle is opened once per folder; later opens of the same folder give the same bundle, and an
// opened bundle is found by its identifier. The host sets the main bundle.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

class Bundle {
 public:
  // Opens (or finds the already opened) bundle at `folder`; an error when it has no readable
  // Contents/Info.plist holding a dictionary.
  static Result<std::shared_ptr<Bundle>> open(const std::filesystem::path& folder);
  // An opened bundle, by identifier or by folder; null when none is open.
  static std::shared_ptr<Bundle> forIdentifier(std::string_view identifier);
  static std::shared_ptr<Bundle> forPath(const std::filesystem::path& folder);

  static std::shared_ptr<Bundle> main();
  static void setMain(std::shared_ptr<Bundle> bundle);

  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::filesystem::path& bundlePath() const { return path_; }
  const Dictionary& infoDictionary() const { return info_; }
  // CFBundleIdentifier, or "" when missing.
  std::string bundleIdentifier() const;
  const Value* objectForInfoDictionaryKey(std::string_view key) const;

  // Contents/MacOS/<CFBundleExecutable>; nothing when the information list names none.
  std::optional<std::filesystem::path> executablePath() const;
  std::filesystem::path resourcePath() const { return path_ / "Contents" / "Resources"; }

  // Resources/[subfolder/]<name>[.<type>] when that file exists. Names and folders that would
  // leave the resources folder ("..", absolute) find nothing.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subfolder = {}) const;

  // The entry `key` of the string table `table` ("Localizable" when empty). A missing table or key
  // gives `value`, or the key itself when `value` is empty.
  std::string localizedString(std::string_view key, std::string_view value = {},
                              std::string_view table = {}) const;

  struct Private {};
  Bundle(Private, std::filesystem::path path, Dictionary info);

 private:
  const Dictionary& table(const std::string& name) const;

  const std::filesystem::path path_;
  const Dictionary info_;
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, Dictionary, std::less<>> tables_;  // read on first use
};

}  // namespace ns
