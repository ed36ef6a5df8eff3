#pragma once
// Quitting the mail client before the installer touches the plug-in. Asks the user for leave,
// sends the quit request, and watches on the platform clock for the client's end: a progress
// sheet from one second on, and after ten seconds a sheet asking the user to quit it by hand. At
// the end the pending action runs, or the wizard goes one stage back. Main thread only.
#include <functional>
#include <memory>

#include "installer/running_apps.h"
#include "installer/wizard.h"
#include "platform/appkit/window.h"

namespace installer {

inline constexpr double kQuitTimeout = 10.0;
inline constexpr double kProgressAfter = 1.0;
inline constexpr double kQuitPollInterval = 0.01;

class QuitMail final : public std::enable_shared_from_this<QuitMail> {
 public:
  QuitMail(std::shared_ptr<ui::Window> window, RunningApps& apps,
           std::function<void(PendingAction)> perform, std::function<void()> oneStageBack);

  // Shows the quit sheet when the client runs, else runs the action at once.
  void ask(PendingAction action);

  // The sheets' buttons.
  void quitMail();                 // the quit sheet: 3
  void cancelQuitMail();           // whichever sheet of this flow is shown: 0
  void manuallyQuitMailProceed();  // the still-running sheet: 2 while the client runs, else 1

  const std::shared_ptr<ui::Window>& quitMailSheet() const { return quitSheet_; }
  const std::shared_ptr<ui::Window>& quitProgressSheet() const { return progressSheet_; }
  const std::shared_ptr<ui::Window>& mailStillActiveSheet() const { return stillActiveSheet_; }
  double progressValue() const { return progressValue_; }
  double progressMaximum() const { return progressMaximum_; }
  // The code the progress sheet last ended with, -1 before any.
  long progressEndCode() const { return progressEndCode_; }

 private:
  enum class Watch { kNotShown = 0, kShown = 1, kDismissed = 2 };
  void show(const std::shared_ptr<ui::Window>& sheet, std::function<void(long)> handler);
  void startQuit(PendingAction action);
  void scheduleTick();
  void tick();
  void progressStep(double elapsed);
  void finalStep();
  void didEndQuitSheet(long code, PendingAction action);
  void didEndProgressSheet(long code, PendingAction action);
  void didEndStillActiveSheet(long code, PendingAction action);

  std::shared_ptr<ui::Window> window_;
  RunningApps& apps_;
  std::function<void(PendingAction)> perform_;
  std::function<void()> oneStageBack_;
  std::shared_ptr<ui::Window> quitSheet_;
  std::shared_ptr<ui::Window> progressSheet_;
  std::shared_ptr<ui::Window> stillActiveSheet_;
  // One request at a time (the sheets are window-modal).
  PendingAction pending_ = PendingAction::kInstall;
  Watch watch_ = Watch::kNotShown;
  double started_ = 0;
  bool watching_ = false;
  double progressValue_ = 0;
  double progressMaximum_ = 0;
  long progressEndCode_ = -1;
};

}  // namespace installer
