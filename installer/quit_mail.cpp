/*
 * Leads from the request to quit mail to either the pending action or one stage back. The button
 * methods only end a sheet with a code; the didEnd handlers choose what follows. Code 3 from the
 * quit sheet starts a watch in which tick() polls the client and reschedules itself until the
 * client ends, the progress sheet is dismissed or the time is up.
 */
#include "installer/quit_mail.h"

#include "platform/appkit/sheet.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace installer {
namespace {

ui::Rect sheetFrame() {
  return ui::Rect({0, 0}, {420, 140});
}

}  // namespace

QuitMail::QuitMail(std::shared_ptr<ui::Window> window, RunningApps& apps,
                   std::function<void(PendingAction)> perform, std::function<void()> oneStageBack)
    : window_(std::move(window)),
      apps_(apps),
      perform_(std::move(perform)),
      oneStageBack_(std::move(oneStageBack)),
      quitSheet_(ui::Window::make(sheetFrame())),
      progressSheet_(ui::Window::make(sheetFrame())),
      stillActiveSheet_(ui::Window::make(sheetFrame())) {}

void QuitMail::show(const std::shared_ptr<ui::Window>& sheet, std::function<void(long)> handler) {
  std::weak_ptr<QuitMail> weak = weak_from_this();
  // Hiding the sheet here is also what progressStep() later reads as a dismissal. The handlers
  // hold a bare this, so they run only while the object is alive.
  ui::beginSheet(sheet, window_, [weak, sheet, handler = std::move(handler)](long code) {
    sheet->orderOut();
    if (weak.lock()) handler(code);
  });
  sheet->makeKeyAndOrderFront();
}

void QuitMail::ask(PendingAction action) {
  if (!apps_.isRunning(kMailIdentifier)) {
    perform_(action);
    return;
  }
  show(quitSheet_, [this, action](long code) { didEndQuitSheet(code, action); });
}

void QuitMail::didEndQuitSheet(long code, PendingAction action) {
  if (code == 3) {
    startQuit(action);
  } else {
    oneStageBack_();
  }
}

void QuitMail::quitMail() {
  // The parent test makes a press without effect when the sheet is not up.
  if (ui::sheetParent(*quitSheet_)) ui::endSheet(*quitSheet_, 3);
}

void QuitMail::cancelQuitMail() {
  for (const auto& sheet : {quitSheet_, progressSheet_, stillActiveSheet_}) {
    if (ui::sheetParent(*sheet)) ui::endSheet(*sheet, 0);
  }
}

void QuitMail::manuallyQuitMailProceed() {
  if (ui::sheetParent(*stillActiveSheet_)) {
    // The client is asked about afresh, so code 1 is given only if it has really gone.
    ui::endSheet(*stillActiveSheet_, apps_.isRunning(kMailIdentifier) ? 2 : 1);
  }
}

void QuitMail::startQuit(PendingAction action) {
  pending_ = action;
  // The watch state is reset before tick(), which runs at once and reads it.
  watch_ = Watch::kNotShown;
  started_ = ns::Clock::shared().now();
  watching_ = true;
  // The request goes out without waiting for the client's answer, so the watch keeps its times.
  apps_.requestQuit(kMailIdentifier);
  tick();
}

void QuitMail::scheduleTick() {
  std::weak_ptr<QuitMail> weak = weak_from_this();
  // The clock callback only posts to the main run loop, so tick() and its sheet work run there.
  ns::Clock::shared().callAfter(kQuitPollInterval, [weak] {
    ns::RunLoop::main().perform([weak] {
      if (auto self = weak.lock()) self->tick();
    });
  });
}

void QuitMail::tick() {
  if (!watching_) return;
  if (!apps_.isRunning(kMailIdentifier)) return finalStep();
  const double elapsed = ns::Clock::shared().now() - started_;
  progressStep(elapsed);
  if (watch_ == Watch::kDismissed || elapsed > kQuitTimeout) return finalStep();
  scheduleTick();
}

void QuitMail::progressStep(double elapsed) {
  // A client that ends within the first second never brings up the progress sheet.
  if (watch_ == Watch::kNotShown && elapsed > kProgressAfter) {
    progressMaximum_ = kQuitTimeout;
    const PendingAction action = pending_;
    show(progressSheet_, [this, action](long code) { didEndProgressSheet(code, action); });
    watch_ = Watch::kShown;
  } else if (watch_ == Watch::kShown && !progressSheet_->isVisible()) {
    watch_ = Watch::kDismissed;
  }
  progressValue_ = elapsed;
}

void QuitMail::finalStep() {
  watching_ = false;
  // With no sheet shown there is no end handler to carry the action, so it runs directly.
  if (watch_ == Watch::kNotShown) {
    perform_(pending_);
    return;
  }
  const double elapsed = ns::Clock::shared().now() - started_;
  // Time comes first: at 10.01 s the code is 2, while a client gone at 4 s gives 1. After Cancel
  // the sheet has no parent and its handler has already run, so the code goes unused.
  const long code = elapsed > kQuitTimeout ? 2 : watch_ == Watch::kDismissed ? 0 : 1;
  if (ui::sheetParent(*progressSheet_)) ui::endSheet(*progressSheet_, code);
}

void QuitMail::didEndProgressSheet(long code, PendingAction action) {
  progressEndCode_ = code;
  if (code == 2) {
    show(stillActiveSheet_,
         [this, action](long answer) { didEndStillActiveSheet(answer, action); });
  } else if (code == 1) {
    perform_(action);
  } else {
    oneStageBack_();
  }
}

void QuitMail::didEndStillActiveSheet(long code, PendingAction action) {
  if (code == 1) {
    perform_(action);
  } else {
    oneStageBack_();
  }
}

}  // namespace installer
