/*
 * Keeps one list of the open panels awaiting an answer, which a panel joins when begun and leaves
 * through end, whether confirmed or cancelled. The list owns its panels, so a shown one survives
 * without its creator.
 */
#include "platform/appkit/open_panel.h"

#include <algorithm>

namespace ui {
namespace {

std::vector<std::shared_ptr<OpenPanel>>& shown() {
  static std::vector<std::shared_ptr<OpenPanel>> panels;
  return panels;
}

}  // namespace

void OpenPanel::beginSheetModalForWindow(const std::shared_ptr<Window>& window,
                                         Completion completion) {
  window_ = window;
  completion_ = std::move(completion);
  urls_.clear();
  shown().push_back(shared_from_this());
}

bool OpenPanel::choose(std::vector<std::filesystem::path> paths) {
  if (!allowsMultipleSelection && paths.size() > 1) return false;
  const auto& panels = shown();
  // Checked before the paths are stored, so a refused call leaves urls() unchanged.
  if (std::find(panels.begin(), panels.end(), shared_from_this()) == panels.end()) return false;
  urls_ = std::move(paths);
  return end(kModalResponseOK);
}

bool OpenPanel::cancel() {
  urls_.clear();
  return end(kModalResponseCancel);
}

bool OpenPanel::end(long response) {
  auto& panels = shown();
  const auto me = std::find(panels.begin(), panels.end(), shared_from_this());
  if (me == panels.end()) return false;
  const auto keep = *me;  // the panel lives until its completion has run
  panels.erase(me);
  window_ = nullptr;
  // The panel is already off the list and its window released, so the completion may begin it
  // again. An empty completion is skipped.
  if (auto completion = std::move(completion_)) completion(response);
  return true;
}

std::vector<std::shared_ptr<OpenPanel>> shownOpenPanels() {
  return shown();
}

void resetOpenPanels() {
  shown().clear();
}

}  // namespace ui
