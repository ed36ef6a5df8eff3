/*
 * Turns the installer's information dictionary into plain structs and substitutes tokens in text.
 * Reading does not fail on absent or wrongly typed values: strings become empty and a missing
 * stage list leaves no stages.
 */
#include "installer/stages.h"

namespace installer {
namespace {

std::string stringAt(const ns::Dictionary& dictionary, std::string_view key) {
  const ns::Value* value = ns::find(dictionary, key);
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

}  // namespace

// The match is exact, case included.
StageAction stageActionFromText(const std::string& text) {
  if (text == "Display") return StageAction::kDisplay;
  if (text == "DisplayLicense") return StageAction::kDisplayLicense;
  if (text == "Install") return StageAction::kInstall;
  if (text == "Quit") return StageAction::kQuit;
  return StageAction::kUnknown;
}

InstallerInfo readInstallerInfo(const ns::Dictionary& info) {
  InstallerInfo result;
  result.productName = stringAt(info, "ProductName");
  result.productIconFile = stringAt(info, "ProductIconFile");
  result.windowName = stringAt(info, "WindowName");
  const ns::Value* stages = ns::find(info, "InstallerStages");
  const ns::Array* list = stages ? stages->as<ns::Array>() : nullptr;
  // The product's names are still returned when there is no stage list.
  if (!list) return result;
  for (const ns::Value& entry : *list) {
    Stage stage;
    // An entry that is no dictionary still adds a default stage, so the third entry stays at index
    // 2.
    if (const auto* fields = entry.as<ns::Dictionary>()) {
      stage.action = stageActionFromText(stringAt(*fields, "StageAction"));
      stage.label = stringAt(*fields, "StageLabel");
      stage.resource = stringAt(*fields, "StageResource");
      stage.continueLabel = stringAt(*fields, "ContinueLabel");
      stage.successResource = stringAt(*fields, "SuccessResource");
      stage.failureResource = stringAt(*fields, "FailureResource");
    }
    result.stages.push_back(std::move(stage));
  }
  return result;
}

std::string replaceAll(std::string text, const std::string& token, const std::string& replacement) {
  // An empty token would match everywhere and the loop would not end.
  if (token.empty()) return text;
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + replacement.size())) {
    // The search resumes behind the inserted text, so replacing "a" by "aa" in "a-a" gives "aa-aa"
    // and stops.
    text.replace(at, token.size(), replacement);
  }
  return text;
}

}  // namespace installer
