#pragma once
// The installer's information list as the wizard reads it: the product's facts and the stages in
// order. Nothing about the product is built in; a stage whose action is not one of the four known
// ones is kept (as kUnknown) and only shown, so the indices match the list.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace installer {

enum class StageAction { kDisplay, kDisplayLicense, kInstall, kQuit, kUnknown };

struct Stage {
  StageAction action = StageAction::kUnknown;
  std::string label;            // string-table key, empty when none
  std::string resource;         // page of Display / DisplayLicense, extension included
  std::string continueLabel;    // string-table key, empty for the default "Continue"
  std::string successResource;  // page after a successful installation
  std::string failureResource;  // page after a failed one
};

struct InstallerInfo {
  std::vector<Stage> stages;
  std::string productName;
  std::string productIconFile;
  std::string windowName;
};

StageAction stageActionFromText(const std::string& text);
InstallerInfo readInstallerInfo(const ns::Dictionary& info);

// Replaces every `token` in `text` by `replacement`.
std::string replaceAll(std::string text, const std::string& token, const std::string& replacement);

}  // namespace installer
