/*
 * Builds an installer application on disk and opens it as a bundle, so that tests run the
 * installer code against real files. The constructor lays out the folders and writes the
 * information list and the strings; further pages are added to the resources afterwards, before
 * the code under test reads them. The files live as long as the object, so it must outlast the use
 * of what open() returns.
 */
#pragma once
// A throw-away installer bundle for one test: its information list, its string table and its
// pages, written into a fresh folder and opened.
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "tests/support/temp_dir.h"

namespace installer::testing {

class InstallerBundle {
 public:
  explicit InstallerBundle(ns::Dictionary info,
                           ns::Dictionary strings = {{"Continue", "Continue"},
                                                     {"Quit", "Quit"},
                                                     {"Launch Mail", "Launch Mail"},
                                                     {"Installation Complete", "All done"},
                                                     {"Installation Incomplete", "Not done"},
                                                     {"Welcome", "Welcome to $PRODUCTNAME$"},
                                                     {"Window", "$PRODUCTNAME$ Installer"}}) {
    // Creates the Contents folder as well, which the information list needs; write() makes no
    // folders itself.
    std::filesystem::create_directories(resources());
    write(root() / "Contents" / "Info.plist", *ns::writePlistXml(ns::Value(std::move(info))));
    write(resources() / "InstallerStrings.strings",
          *ns::writePlistXml(ns::Value(std::move(strings))));
  }
  std::filesystem::path root() const { return folder_.path() / "Installer.app"; }
  std::filesystem::path resources() const { return root() / "Contents" / "Resources"; }
  void page(const std::string& name, const std::string& text) const {
    write(resources() / name, text);
  }
  std::shared_ptr<ns::Bundle> open() const { return ns::Bundle::open(root()).value(); }

  static void write(const std::filesystem::path& path, const std::string& text) {
    // An existing file is replaced. When the parent folder is missing, nothing is written and no
    // error is reported.
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  qvtest::TempDir folder_;
};

inline ns::Dictionary stage(const char* action, const char* resource = nullptr,
                            const char* label = nullptr) {
  // A null resource or label leaves its key out of the dictionary rather than storing an empty
  // string.
  ns::Dictionary fields{{"StageAction", action}};
  if (resource) fields["StageResource"] = resource;
  if (label) fields["StageLabel"] = label;
  return fields;
}

}  // namespace installer::testing
