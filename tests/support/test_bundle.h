#pragma once

// A plug-in bundle made for one test: an identifier, a default string table whose entries word
// texts differently from their keys (so a test can tell a looked-up text from a key shown as it
// is) and any resource files copied in. Removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/value.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class TestBundle {
 public:
  TestBundle(const std::string& identifier, const ns::Dictionary& strings,
             const std::vector<std::filesystem::path>& resources = {}) {
    const auto folder = folder_.path() / "Test.mailbundle";
    const auto resourceFolder = folder / "Contents" / "Resources";
    std::filesystem::create_directories(resourceFolder);
    write(folder / "Contents" / "Info.plist", {{"CFBundleIdentifier", identifier}});
    write(resourceFolder / "Localizable.strings", strings);
    for (const auto& resource : resources)
      std::filesystem::copy_file(resource, resourceFolder / resource.filename());
    auto opened = ns::Bundle::open(folder);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    if (opened.ok()) bundle_ = *opened;
  }

  // The opened bundle; null when it could not be opened (the test has failed then).
  const std::shared_ptr<ns::Bundle>& bundle() const { return bundle_; }

 private:
  static void write(const std::filesystem::path& path, const ns::Dictionary& content) {
    auto xml = ns::writePlistXml(ns::Value(content));
    ASSERT_TRUE(xml.ok()) << xml.error();
    std::ofstream(path) << *xml;
  }

  TempDir folder_;
  std::shared_ptr<ns::Bundle> bundle_;
};

}  // namespace qvtest
