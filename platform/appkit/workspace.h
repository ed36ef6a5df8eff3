#pragma once

// The workspace: opening addresses in the default browser and selecting a file in the file viewer
// (both recorded, nothing is started), finding
// applications by identifier, and file icons. An application is found among those registered with
// the system (registerApplication, as installing one elsewhere would) and then among the bundles
// at the top of the local Applications folder whose information list carries the identifier. The
// local Applications folder is "/Applications", or the folder named by QV_APPLICATIONS_FOLDER.
// Main thread only, except applicationsFolder and fullPathForApplication, which read files only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr const char* kApplicationsFolderVariable = "QV_APPLICATIONS_FOLDER";

class Workspace {
 public:
  static Workspace& shared();

  // Records the address as opened; false for an empty one.
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return opened_; }
  void clearOpenedURLs() { opened_.clear(); }

  // Records the file as shown selected in the file viewer; false for an empty path.
  bool selectFile(const std::filesystem::path& path);
  const std::vector<std::filesystem::path>& selectedFiles() const { return selected_; }
  void clearSelectedFiles() { selected_.clear(); }

  std::filesystem::path applicationsFolder() const;
  void registerApplication(std::string identifier, std::filesystem::path path);
  void unregisterApplications() { registered_.clear(); }
  std::optional<std::filesystem::path> fullPathForApplication(std::string_view identifier) const;

  // What stands for the icon the system shows for the file.
  std::string iconForFile(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> selected_;
  std::vector<std::pair<std::string, std::filesystem::path>> registered_;
};

}  // namespace ui
