#pragma once

// The open panel with scripted answers. A panel is set up (files or folders, one or several, other
// file types, the prompt of its confirm button) and begun as a sheet on a window; it stays among
// the shown panels until a person (mailsim's files) or a test confirms it with a list of paths or
// cancels it. The completion then gets kModalResponseOK or kModalResponseCancel, and after a
// confirmation urls() holds the chosen paths in the order given. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Window;

inline constexpr long kModalResponseOK = 1;
inline constexpr long kModalResponseCancel = 0;

class OpenPanel : public std::enable_shared_from_this<OpenPanel> {
 public:
  using Completion = std::function<void(long response)>;

  static std::shared_ptr<OpenPanel> make() { return std::make_shared<OpenPanel>(); }

  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool allowsOtherFileTypes = false;
  std::string prompt;

  // Shows the panel (as a sheet on `window`, which may be null) until it is answered.
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window, Completion completion);
  const std::shared_ptr<Window>& sheetWindow() const { return window_; }

  // Confirms a shown panel with the paths; false when it is not shown, or when it takes one path
  // only and was given several.
  bool choose(std::vector<std::filesystem::path> paths);
  // Cancels a shown panel; false when it is not shown.
  bool cancel();

  const std::vector<std::filesystem::path>& urls() const { return urls_; }

 private:
  bool end(long response);

  std::shared_ptr<Window> window_;
  Completion completion_;
  std::vector<std::filesystem::path> urls_;
};

// The panels shown and not yet answered, oldest first.
std::vector<std::shared_ptr<OpenPanel>> shownOpenPanels();
// Forgets the shown panels without answering them.
void resetOpenPanels();

}  // namespace ui
