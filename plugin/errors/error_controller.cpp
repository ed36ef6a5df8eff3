/*
 * Turns support-error notifications into log entries and, if the user agrees, into a prepared mail
 * message. A fault is normalised first, then a tool is launched for the system information, and
 * its distributed answer resumes the work on a serial queue, where the log entry or the HTML body
 * is made. The message is then opened and filled on the main queue in timed steps. The mutex
 * guards the waiting requests, the timer and the observer tokens; the ignore flag is atomic and
 * silences the question but not the log. Notifications have no effect here until installObservers
 * has run.
 */
#include "plugin/errors/error_controller.h"

#include <fstream>
#include <iterator>

#include "logging/log.h"
#include "platform/appkit/application.h"
#include "platform/appkit/error_alert.h"
#include "platform/appkit/window.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/queue.h"
#include "platform/mail/lists.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/utilities/plugin_manager_request.h"

namespace qv::errors {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

constexpr const char* kQuestionText =
    "Quorvella encountered an error that it is unsure how to handle. Would you like to send a "
    "report directly to Corvane Software Support?";
constexpr const char* kSubjectKey = "Error occurred in Quorvella";

// The English text doubles as the lookup key, so without a bundle the question and the subject
// still read properly.
std::string localized(const std::string& key) {
  const auto bundle = core::pluginBundle();
  return bundle ? bundle->localizedString(key) : key;
}

// Reads the property list anew at each call. A missing bundle, file or key and a value that is not
// text all come back as nullopt, so the caller can't tell them apart and has to go on without the
// entry.
std::optional<std::string> makerService(std::string_view key) {
  const auto bundle = core::pluginBundle();
  const auto file = bundle ? bundle->pathForResource("MakerServices", "plist") : std::nullopt;
  if (!file) return std::nullopt;
  const auto read = ns::readPlistFile(*file);
  const auto* values = read ? read->as<ns::Dictionary>() : nullptr;
  const ns::Value* value = values ? ns::find(*values, key) : nullptr;
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string reportTemplate() {
  const auto bundle = core::pluginBundle();
  const auto path = bundle ? bundle->pathForResource("ErrorEmailTemplate", "html") : std::nullopt;
  if (!path) {
    QVL_LOG_ERROR("%@", std::string("The report template ErrorEmailTemplate.html is missing"));
    // With the bare directive as the template, fillReportTemplate gives back just the sections, so
    // a report can still be made.
    return "%@";
  }
  std::ifstream in(*path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A caller may hand over a boxed notification or the fault itself. Only the first is unwrapped, so
// the controller's methods receive the fault in both cases.
Id notificationObject(const Id& notification) {
  if (const auto boxed = std::dynamic_pointer_cast<ns::NotificationObject>(notification))
    return boxed->notification().object;
  return notification;
}

void addControllerMethods(Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                  objc::imp([](Class&, SEL) -> Id { return ErrorController::sharedInstance(); }));
  objc::addMethod(&cls, objc::sel("installObservers"),
                  objc::imp([](ErrorController& self, SEL) { self.installObservers(); }));
  objc::addMethod(&cls, objc::sel("removeObservers"),
                  objc::imp([](ErrorController& self, SEL) { self.removeObservers(); }));
  objc::addMethod(&cls, objc::sel("logSupportError:"),
                  objc::imp([](ErrorController& self, SEL, Id notification) {
                    self.logSupportError(notificationObject(notification));
                  }));
  objc::addMethod(&cls, objc::sel("testIfIShouldSendSupportError:"),
                  objc::imp([](ErrorController& self, SEL, Id notification) {
                    self.testIfIShouldSendSupportError(notificationObject(notification));
                  }));
  objc::addMethod(&cls, objc::sel("sendSupportError:"),
                  objc::imp([](ErrorController& self, SEL, Id notification) {
                    self.sendSupportError(notificationObject(notification));
                  }));
  objc::addMethod(&cls, objc::sel("sendMessageWithDictionary:"),
                  objc::imp([](ErrorController& self, SEL, Id message) {
                    // Anything but a boxed dictionary becomes an empty one, which
                    // sendMessageWithDictionary refuses with a log line because "toAddress" is
                    // missing.
                    const auto boxed = std::dynamic_pointer_cast<ns::ValueObject>(message);
                    const auto* values = boxed ? boxed->value().as<ns::Dictionary>() : nullptr;
                    self.sendMessageWithDictionary(values ? *values : ns::Dictionary{});
                  }));
  objc::addMethod(&cls, objc::sel("clearIgnoreFlag:"),
                  objc::imp([](ErrorController& self, SEL, Id) { self.clearIgnoreFlag(); }));
  objc::addMethod(&cls, objc::sel("userIgnoredError"),
                  objc::imp([](ErrorController& self, SEL) { return self.userIgnoredError(); }));
}

const objc::ClassRegistrar kControllerRegistrar{
    {.name = kErrorControllerClassName,
     .factory = objc::instanceFactory<ErrorController>(),
     .setup = &addControllerMethods}};

// The report's second and third steps, each 0.1 seconds after the one before, on the main queue.
void fillComposeWindow(const ns::Dictionary& message) {
  // Dereferences without a check: sendMessageWithDictionary has made sure that all three keys hold
  // texts before it schedules this step. A new key read here has to be added to its list as well.
  const auto text = [&message](std::string_view key) {
    return *ns::find(message, key)->as<std::string>();
  };
  // showComposeWindow: returns nothing, so the new window is looked up as the key window. A
  // delegate that doesn't answer headersEditor belongs to another kind of window, and the report
  // is given up rather than written there.
  const auto window = ui::Application::shared().keyWindow();
  const Id editor = window ? window->delegate() : Id();
  if (!editor || !objc::respondsToSelector(editor.get(), objc::sel("headersEditor"))) {
    QVL_LOG_ERROR("%@", std::string("The new message window for the report did not open"));
    return;
  }
  const Id headers = objc::send<Id>(editor, "headersEditor");
  if (Class* accounts = core::MRPClassFromString("MFMailAccount")) {
    const Id account =
        objc::send<Id(std::string)>(accounts, "accountContainingEmailAddress:", text("toAddress"));
    const Id popup = headers ? objc::send<Id>(headers, "fromPopup") : Id();
    if (account && popup) {
      // The popup is searched by the title it shows, so the text must match exactly: full name
      // "Ann Lee" and user name "alee" give "Ann Lee <alee>". If no item has that title, the
      // sender already selected stays.
      const std::string title = objc::send<std::string>(account, "fullUserName") + " <" +
                                objc::send<std::string>(account, "username") + ">";
      if (objc::send<Id(std::string)>(popup, "itemWithTitle:", title)) {
        objc::send<void(std::string)>(popup, "selectItemWithTitle:", title);
        // Selecting an item from code doesn't fire a popup's action, so the headers are told of
        // the new sender by hand.
        objc::send<void(Id)>(headers, "changeFromHeader:", popup);
      }
    }
  }
  if (headers) {
    // Without a support address the recipient stays as it is, but the subject and the body are
    // still filled in.
    const auto support = makerService("SupportAddress");
    if (!support) QVL_LOG_ERROR("%@", std::string("The support address is not set"));
    const Id to = objc::send<Id>(headers, "toField");
    if (to && support)
      objc::send<void(Id)>(to, "setAddresses:", mail::StringList::make({*support}));
    if (const Id subject = objc::send<Id>(headers, "subjectField")) {
      objc::send<void(std::string)>(subject, "setStringValue:", text("subject"));
      // Setting a field's text from code doesn't count as an edit by the user, so the change is
      // announced explicitly.
      objc::send<void>(headers, "_subjectChanged");
    }
  }
  const Id webEditor = objc::send<Id>(editor, "webViewEditor");
  const Id document = webEditor ? objc::send<Id>(webEditor, "document") : Id();
  if (!document) {
    QVL_LOG_ERROR("%@", std::string("The new message window for the report has no body"));
    return;
  }
  // Copied out now because message is only a reference, while the block below runs after this
  // function has returned.
  const std::string body = text("bodyAsHTML");
  ns::Queue::main().after(kComposeStepDelay, [document, body] {
    const Id content = objc::send<Id>(document, "contentElement");
    const Id division = objc::send<Id(std::string)>(document, "createElement:", "div");
    if (!content || !division) return;
    // The body is parsed as markup here, so the fault's texts must have been escaped earlier, as
    // reportSections does.
    objc::send<void(std::string)>(division, "setInnerHTML:", body);
    // The report goes before whatever the body already holds. In an empty body first is nil, and
    // the DOM's insertBefore then appends the division.
    const Id first = objc::send<Id>(content, "firstChild");
    objc::send<Id(Id, Id)>(content, "insertBefore:refChild:", division, first);
  });
}

}  // namespace

std::shared_ptr<ErrorController> ErrorController::sharedInstance() {
  static const std::shared_ptr<ErrorController> shared = std::dynamic_pointer_cast<ErrorController>(
      objc::createInstance(objc::getClass(kErrorControllerClassName)));
  return shared;
}

// The handlers hold the controller weakly. Their tokens are members of the controller, so a strong
// hold would tie its lifetime to its own observers.
void ErrorController::installObservers() {
  const objc::WeakId weakSelf = self();
  const auto controller = [weakSelf] {
    return std::dynamic_pointer_cast<ErrorController>(weakSelf.lock());
  };
  auto& center = ns::NotificationCenter::defaultCenter();
  const std::lock_guard guard(lock_);
  logObserver_ = center.addObserver(kLogSupportErrorNotification, nullptr,
                                    [controller](const ns::Notification& notification) {
                                      if (const auto self = controller())
                                        self->logSupportError(notification.object);
                                    });
  sendObserver_ = center.addObserver(kLogAndSendSupportErrorNotification, nullptr,
                                     [controller](const ns::Notification& notification) {
                                       if (const auto self = controller())
                                         self->testIfIShouldSendSupportError(notification.object);
                                     });
}

// Stops new faults from coming in. Requests already in pending_ have observers of their own and
// can still complete.
void ErrorController::removeObservers() {
  const std::lock_guard guard(lock_);
  logObserver_.remove();
  sendObserver_.remove();
}

std::size_t ErrorController::pendingSystemInfoRequests() const {
  const std::lock_guard guard(lock_);
  return pending_.size();
}

// Observes first and launches the tool second, since an answer sent before the observer exists
// would be lost. The completion runs on the caller's thread when the bundle or the tool is
// missing, and from the observer's serial queue when an answer comes, so it must not assume the
// main thread.
void ErrorController::askSystemInformation(const char* method, SystemInfoCompletion completion) {
  const auto bundle = core::pluginBundle();
  const core::ToolCaller caller{kErrorControllerClassName, method};
  if (!bundle || !core::locatePluginManagerTool()) {
    // Logs the missing tool and offers the missing-manager alert unless it is suppressed.
    (void)core::launchToolCommand(caller, bundle, "-mail-info", std::nullopt);
    // An absent dictionary still lets the caller finish: the log entry and the report then show
    // "(null)" as the system information.
    completion(std::nullopt);
    return;
  }
  const std::string identifier = bundle->bundleIdentifier();
  const auto self = std::static_pointer_cast<ErrorController>(this->self());
  // The number is drawn before the observer is made because the handler needs it to find its own
  // entry in pending_, where the observer is stored only afterwards.
  long request = 0;
  {
    const std::lock_guard guard(lock_);
    request = nextRequest_++;
  }
  auto observed = ns::DistributedNotificationCenter::defaultCenter().addObserver(
      kSystemInfoNotificationName, std::nullopt,
      ns::Queue::serial("com.corvanesoftware.quorvella.systeminfo"),
      [self, request, identifier, completion](const ns::DistributedNotification& answer) {
        // Distributed notifications reach across processes, so the name alone doesn't show whom an
        // answer is meant for.
        if (answer.object != identifier) return;
        {
          const std::lock_guard guard(self->lock_);
          // Taking the entry out under the lock lets the completion run once at most. Each waiting
          // request has its own observer for the same name and identifier, so one answer can serve
          // several: with requests 4 and 5 waiting, the first answer completes both and a later
          // one finds no entry.
          const auto found = self->pending_.find(request);
          if (found == self->pending_.end()) return;
          found->second.remove();
          self->pending_.erase(found);
        }
        // Runs outside the lock: the mutex is not recursive, and a completion that asked for the
        // system information again would block on it.
        completion(answer.userInfo);
      });
  if (!observed) {
    QVL_LOG_ERROR("Cannot wait for the system information: %@", observed.error());
    return;
  }
  {
    // Must come before the launch below, because the handler drops an answer whose request number
    // is not in the map yet.
    const std::lock_guard guard(lock_);
    pending_.emplace(request, std::move(*observed));
  }
  (void)core::launchToolCommand(caller, bundle, "-mail-info", std::nullopt);
}

// Returns without waiting for the tool. The fault is turned into plain texts at once, so the
// waiting closure doesn't depend on the notification's object.
void ErrorController::logSupportError(const objc::Id& object) {
  const Fault fault = normaliseFault(object);
  const auto self = std::static_pointer_cast<ErrorController>(this->self());
  askSystemInformation("logSupportError:", [self, fault](const auto& info) {
    self->logSupportWithDictionary(fault, info);
  });
}

void ErrorController::logSupportWithDictionary(const Fault& fault,
                                               const std::optional<ns::Dictionary>& info) {
  // The entry is passed as an argument and not as the format, so percent signs in a fault are not
  // read as directives.
  QVL_LOG_ERROR("%@", logEntryText(fault, info));
}

void ErrorController::testIfIShouldSendSupportError(const objc::Id& object) {
  // Logging comes before the check of the flag, so a fault in the quiet period is still logged and
  // only the question is left out.
  logSupportError(object);
  if (ignored_) return;
  // The order of the recovery options matters: the first becomes the alert's first button, and the
  // response handler takes that button to mean sending.
  ns::ErrorValue question{
      "MRPErrorDomain",
      kReportQuestionCode,
      {{std::string(ns::kLocalizedDescriptionKey), localized(kQuestionText)},
       {std::string(ui::kLocalizedRecoveryOptionsKey), ns::Array{"Send Report", "Ignore"}}}};
  const auto self = std::static_pointer_cast<ErrorController>(this->self());
  ui::runModalAlert(
      [question] {
        auto alert = ui::alertWithError(question);
        if (alert) alert->setIconPath(core::pluginIconPath());
        return alert;
      },
      [self, object, question](long response) {
        if (response == ui::kAlertFirstButtonReturn) {
          // Sending asks for the system information anew and logs once more in reportCompletion,
          // so a reported fault can appear twice in the log.
          self->sendSupportError(object);
          return;
        }
        self->startQuietPeriod();
        QVL_LOG_ERROR("Unknown error - not sent: %@", question.description());
      });
}

// Raises the flag at once on the calling thread, so no further question starts while the main
// queue has yet to schedule the timer that lowers it.
void ErrorController::startQuietPeriod() {
  ignored_ = true;
  const auto self = std::static_pointer_cast<ErrorController>(this->self());
  const auto schedule = [self] {
    auto timer = ns::Timer::scheduled(kIgnorePeriodSeconds, false,
                                      [self](ns::Timer&) { self->clearIgnoreFlag(); });
    std::shared_ptr<ns::Timer> previous;
    {
      const std::lock_guard guard(self->lock_);
      // An older timer left running would end the newer period early: after refusals at 0 and 600
      // seconds it would lower the flag at 1800 instead of 2400. It is swapped out under the lock
      // and invalidated after the lock is released.
      previous = std::exchange(self->ignoreTimer_, std::move(timer));
    }
    if (previous) previous->invalidate();
  };
  if (ns::Queue::main().isCurrent()) {
    schedule();
  } else {
    ns::Queue::main().async(schedule);
  }
}

// Serves both the timer and a direct call. Taking the timer out of the member means an early call
// also stops the one still running.
void ErrorController::clearIgnoreFlag() {
  ignored_ = false;
  std::shared_ptr<ns::Timer> timer;
  {
    const std::lock_guard guard(lock_);
    timer = std::exchange(ignoreTimer_, nullptr);
  }
  if (timer) timer->invalidate();
}

void ErrorController::sendSupportError(const objc::Id& object) {
  const Fault fault = normaliseFault(object);
  const auto self = std::static_pointer_cast<ErrorController>(this->self());
  askSystemInformation("sendSupportError:",
                       [self, fault](const auto& info) { self->reportCompletion(fault, info); });
}

// Tries to hand over a message and then logs the fault in either case, so the fault is on record
// even if no account can send it.
void ErrorController::reportCompletion(const Fault& fault,
                                       const std::optional<ns::Dictionary>& info) {
  const std::string body = fillReportTemplate(reportTemplate(), reportSections(fault, info));
  const std::string subject = localized(kSubjectKey);
  if (Class* accounts = core::MRPClassFromString("MFMailAccount")) {
    const Id active = objc::send<Id>(accounts, "activeAccounts");
    const auto list = std::dynamic_pointer_cast<mail::ObjectList>(active);
    for (const Id& account : list ? list->items() : std::vector<Id>{}) {
      const auto addresses = mail::stringsOf(objc::send<Id>(account, "emailAddresses"));
      // The first active account that has an address becomes the sender, and the break below keeps
      // it to one message.
      if (addresses.empty()) continue;
      const auto self = std::static_pointer_cast<ErrorController>(this->self());
      ns::Dictionary message{
          {"toAddress", addresses.front()}, {"subject", subject}, {"bodyAsHTML", body}};
      // This usually runs on the system information's serial queue, while the message window may
      // only be handled on the main thread.
      ns::Queue::main().async([self, message] { self->sendMessageWithDictionary(message); });
      break;
    }
  }
  logSupportWithDictionary(fault, info);
}

void ErrorController::sendMessageWithDictionary(const ns::Dictionary& message) {
  // All three texts are checked before a window opens, so a bad dictionary leaves no half-filled
  // message behind.
  for (const char* key : {"toAddress", "subject", "bodyAsHTML"}) {
    const ns::Value* value = ns::find(message, key);
    if (!value || !value->as<std::string>()) {
      QVL_LOG_ERROR("Missing values for emailDictionary in sendMessageWithDictionary: %@",
                    ns::Value(message).description());
      return;
    }
  }
  Class* app = core::MRPClassFromString("MailApp");
  const Id application = app ? objc::send<Id>(app, "sharedApplication") : Id();
  if (!application) {
    QVL_LOG_ERROR("%@", std::string("The mail client's application object is missing"));
    return;
  }
  objc::send<void(Id)>(application, "showComposeWindow:", self());
  // The window needs time to open and become key. The body waits for a second delay inside
  // fillComposeWindow, so it goes in about 0.2 seconds after this call.
  ns::Queue::main().after(kComposeStepDelay, [message] { fillComposeWindow(message); });
}

}  // namespace qv::errors
