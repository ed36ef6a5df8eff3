/*
 * Gives mailsim its commands for writing, sending and recording messages and for listing
 * mailboxes. addComposeCommands makes one ComposeWindows record that the handlers share: compose
 * appends an editor, and checkbox, attach, send, customize and header-row act on the last one. An
 * observer adds recording requests to the same record as they are posted, and send prints and
 * clears them. The recipient chooser is not part of the record; it is found through the runtime by
 * class name whenever it is needed. A handler that cannot go on writes one line to err and returns
 * kContinue, so the session carries on.
 */
#include "tools/mailsim/compose_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/control.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_notification.h"
#include "platform/mail/account.h"
#include "platform/mail/compose.h"
#include "platform/mail/lists.h"

namespace mailsim {
namespace {

// The plug-in's request to record a message, as it posts it.
constexpr const char* kRecordRequestNotification = "QVLShouldSendMessageToInfusionsoftNotification";

// The largest file `attach` takes, as the client's message cap.
constexpr std::uintmax_t kMaxAttachmentBytes = mail::kMaxMessageBytes;
// How long `notifications` waits for the recording road when nothing new was shown.
constexpr double kRoadWaitSeconds = 10;

// The compose windows opened so far (the last one is in front), and the messages the plug-in asked
// to record since the last report.
struct ComposeWindows {
  std::vector<std::shared_ptr<mail::ComposeEditor>> editors;
  // Finished lines of text, made when the request is posted, so printing them later does not need
  // the message any more.
  std::vector<std::string> recordRequests;
  // How many of the center's delivered notifications were already printed, which is also the index
  // of the first new one. With 2 printed and 5 delivered, the next report shows indexes 2, 3 and
  // 4.
  std::size_t notificationsShown = 0;
  // Declared last and so destroyed first, before the vectors, one of which its callback fills
  // through a raw pointer.
  ns::ObserverToken observer;
};

// The optional header row a plug-in put into the 10.9 header: an OptionalView of its own.
std::shared_ptr<mail::OptionalView> pluginOptionalRow(const mail::ComposeEditor& editor) {
  const auto& header = editor.composeHeaderView();
  // An editor without this header keeps its added rows in the content stack, which callers look at
  // when they get null.
  if (!header) return nullptr;
  for (const auto& view : header->subviews()) {
    auto row = std::dynamic_pointer_cast<mail::OptionalView>(view);
    // The client's own three rows are ruled out by identity, and the first other OptionalView is
    // taken as the plug-in's.
    if (row && row != header->accountRow && row != header->subjectRow &&
        row != header->securityRow) {
      return row;
    }
  }
  return nullptr;
}

// The CRM checkbox a plug-in put in the window's header rows, if any.
std::shared_ptr<ui::Button> crmCheckbox(const mail::ComposeEditor& editor) {
  // If there is an optional row, its switch is the answer, even when it is no button and the
  // result is null; the content stack is then not searched.
  if (const auto row = pluginOptionalRow(editor)) {
    return std::dynamic_pointer_cast<ui::Button>(row->optionSwitch);
  }
  for (const auto& row : editor.contentStack()->rows()) {
    for (const auto& view : row.view->subviews()) {
      // Other kinds of button are passed over, and the first checkbox in row order is returned.
      if (auto button = std::dynamic_pointer_cast<ui::Button>(view); button && button->isCheckbox())
        return button;
    }
  }
  return nullptr;
}

void showEditor(const mail::ComposeEditor& editor, std::ostream& out) {
  const auto& fields = editor.backEnd()->fields();
  out << "compose window: to";
  for (const auto& address : fields.to)
    out << ' ' << address;
  out << ", subject \"" << fields.subject << "\"\n";
  for (const auto& file : editor.backEnd()->attachments())
    out << "  attachment " << file.fileName << " (" << file.data.size() << " bytes)\n";
  if (const auto row = pluginOptionalRow(editor)) {
    const auto box = crmCheckbox(editor);
    // The row's primary view is the button that shows or hides it. Only a button in state 0 counts
    // as hidden; a row without such a button is reported as shown.
    const auto shown = std::dynamic_pointer_cast<ui::Button>(row->primaryView);
    out << "  optional row " << objc::className(row.get());
    if (box) out << ": checkbox [" << box->title() << "] " << (box->state() == 1 ? "on" : "off");
    out << (shown && shown->state() == 0 ? ", hidden" : ", shown");
    // The header can be used without a check here, since an optional row is found only inside one.
    if (editor.composeHeaderView()->isCustomizing()) out << " (customizing)";
    out << '\n';
    return;
  }
  const auto& rows = editor.contentStack()->rows();
  if (rows.empty()) out << "  no header rows added\n";
  for (const auto& row : rows) {
    out << "  row " << objc::className(row.view.get());
    if (const auto box = crmCheckbox(editor)) {
      out << ": checkbox [" << box->title() << "] " << (box->state() == 1 ? "on" : "off");
    }
    out << '\n';
  }
}

CommandResult compose(const std::shared_ptr<ComposeWindows>& windows, const Session& session,
                      const std::vector<std::string>& args, CommandContext& context) {
  const auto accounts = mail::mailAccounts();
  // Checked before the words are read, because the window is opened from the first account.
  if (accounts.empty()) {
    context.err << "compose: no mail account (start with --accounts FILE or use account)\n";
    return CommandResult::kContinue;
  }
  mail::ComposeFields fields;
  for (const auto& word : args) {
    // Words without a known prefix are addresses, and a repeated subject= or body= replaces the
    // earlier one. The prefixes are 8 and 5 characters long, so subject=Hi leaves Hi. Quotes keep
    // blanks in one word, as in subject="Two words".
    if (word.starts_with("subject=")) {
      fields.subject = word.substr(8);
    } else if (word.starts_with("body=")) {
      fields.body = word.substr(5);
    } else {
      fields.to.push_back(word);
    }
  }
  if (fields.to.empty()) {
    context.err << "compose: name at least one address to write to\n";
    return CommandResult::kContinue;
  }
  auto editor = mail::ComposeEditor::open(accounts.front(), std::move(fields), session.release());
  if (!editor) {
    context.err << "compose: the compose window could not be made\n";
    return CommandResult::kContinue;
  }
  // The new window goes to the end of the list and so becomes the front one for the commands that
  // follow.
  windows->editors.push_back(editor);
  showEditor(*editor, context.out);
  return CommandResult::kContinue;
}

CommandResult checkbox(const std::shared_ptr<ComposeWindows>& windows,
                       const std::vector<std::string>& args, CommandContext& context) {
  if (windows->editors.empty()) {
    context.err << "checkbox: no compose window is open\n";
    return CommandResult::kContinue;
  }
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
    context.err << "checkbox: say on or off\n";
    return CommandResult::kContinue;
  }
  const auto box = crmCheckbox(*windows->editors.back());
  if (!box) {
    context.err << "checkbox: the compose window has no CRM checkbox\n";
    return CommandResult::kContinue;
  }
  // Clicks only when the state differs, so a second "checkbox on" changes nothing. A click is used
  // instead of setting the state so that the button's action runs as it does for a user.
  if ((box->state() == 1) != (args[0] == "on")) box->performClick();
  showEditor(*windows->editors.back(), context.out);
  return CommandResult::kContinue;
}

CommandResult send(const std::shared_ptr<ComposeWindows>& windows, CommandContext& context) {
  if (windows->editors.empty()) {
    context.err << "send: no compose window is open\n";
    return CommandResult::kContinue;
  }
  // This copy of the pointer keeps the editor alive after it leaves the list, as it is still
  // closed and asked for its subject below.
  const auto editor = windows->editors.back();
  auto sent = editor->backEnd()->deliver();
  // The result has two levels: no value means an error, and the window stays open for another try.
  // A value that is null means the client refused the message.
  if (!sent) {
    context.err << "send: " << sent.error() << '\n';
    return CommandResult::kContinue;
  }
  // Done for a refused message as well, so from here on the window before it is the front one.
  windows->editors.pop_back();
  editor->close();
  if (!*sent) {
    context.out << "not sent: the client refused to deliver the message\n";
    return CommandResult::kContinue;
  }
  // Notices the library posted for the main queue are delivered before the answer.
  ns::RunLoop::main().runFor(0.1);
  context.out << "sent \"" << editor->backEnd()->fields().subject << "\" from "
              << (*sent)->data().sender << '\n';
  // Covers the requests posted since the last report, including those that arrived while the run
  // loop ran just above.
  for (const auto& request : windows->recordRequests) {
    context.out << "recording asked for " << request << '\n';
  }
  windows->recordRequests.clear();
  return CommandResult::kContinue;
}

CommandResult attach(const std::shared_ptr<ComposeWindows>& windows,
                     const std::vector<std::string>& args, CommandContext& context) {
  if (windows->editors.empty()) {
    context.err << "attach: no compose window is open\n";
    return CommandResult::kContinue;
  }
  if (args.size() != 1) {
    context.err << "attach: name one file\n";
    return CommandResult::kContinue;
  }
  const std::filesystem::path path(args[0]);
  std::error_code error;
  // The error_code form does not throw: a missing path or a folder simply gives false.
  if (!std::filesystem::is_regular_file(path, error)) {
    context.err << "attach: " << args[0] << " is no readable file\n";
    return CommandResult::kContinue;
  }
  // The size is asked before anything is read, so a file over the limit is not loaded into memory.
  // A file of exactly the limit is still accepted.
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxAttachmentBytes) {
    context.err << "attach: " << args[0] << " is larger than " << kMaxAttachmentBytes << " bytes\n";
    return CommandResult::kContinue;
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from taking the line for a
  // function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    context.err << "attach: " << args[0] << " could not be read\n";
    return CommandResult::kContinue;
  }
  // Only the file's own name goes with the message, never the folders it was read from.
  windows->editors.back()->backEnd()->addAttachment(
      {path.filename().string(), "application/octet-stream", std::move(bytes)});
  showEditor(*windows->editors.back(), context.out);
  return CommandResult::kContinue;
}

// Asks for the class, its shared controller and then the chooser, and gives a null Id as soon as
// one is absent, so callers need a single check. Nothing is cached, so each call sees the current
// state.
objc::Id chooser() {
  objc::Class* recording = objc::getClass("QVLMessageDeliveryController");
  const objc::Id controller =
      recording ? objc::send<objc::Id>(recording, "sharedController") : objc::Id();
  return controller ? objc::send<objc::Id>(controller, "chooserController") : objc::Id();
}

bool chooserShowing() {
  const objc::Id shown = chooser();
  return shown && objc::send<bool>(shown, "isShowing");
}

void printChooser(std::ostream& out) {
  const objc::Id shown = chooser();
  if (!shown || !objc::send<bool>(shown, "isShowing")) return;
  out << "recipient chooser:\n";
  const auto list = mail::stringsOf(objc::send<objc::Id>(shown, "emailList"));
  // Numbers start at 1 for the user; chooseRecipient subtracts 1 again before it selects.
  for (std::size_t index = 0; index < list.size(); ++index)
    out << "  " << index + 1 << ". " << list[index] << '\n';
}

// What the user was shown since the last call: notifications, and what waits for an answer. When
// nothing came yet, the road is given time to go on first.
CommandResult notifications(const std::shared_ptr<ComposeWindows>& windows,
                            CommandContext& context) {
  auto& center = ns::UserNotificationCenter::defaultCenter();
  // Reads the live state at each call, so the same test serves the loop condition and the run
  // loop. An alert or chooser that is still open also counts, and then there is no waiting.
  const auto pending = [&] {
    return center.delivered().size() > windows->notificationsShown || !ui::shownAlerts().empty() ||
           chooserShowing();
  };
  // The road's requests run on real threads: wait in real time, a little at a time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kRoadWaitSeconds);
  // Each pass gives the run loop a short limit and then compares the real time again. It ends as
  // soon as something is pending, or once the deadline has passed.
  while (!pending() && std::chrono::steady_clock::now() < deadline)
    ns::RunLoop::main().runUntil(pending, 1);
  // Runs a little longer so that things arriving close together land in the same report.
  ns::RunLoop::main().runFor(0.1);
  // Taken once after the last run of the loop, so the entries printed and the count stored below
  // belong to the same list.
  const auto delivered = center.delivered();
  // Speaks of notifications only; an alert or the chooser may still be printed after it.
  if (delivered.size() <= windows->notificationsShown) context.out << "notifications: none new\n";
  for (std::size_t index = windows->notificationsShown; index < delivered.size(); ++index) {
    const auto& note = delivered[index];
    context.out << "notification: " << note.title << " " << note.subtitle;
    if (!note.informativeText.empty()) context.out << " (" << note.informativeText << ")";
    context.out << '\n';
  }
  windows->notificationsShown = delivered.size();
  // Alerts have no counter, so one that stays open is printed again at each call.
  for (const auto& alert : ui::shownAlerts())
    context.out << alert->text();
  printChooser(context.out);
  return CommandResult::kContinue;
}

CommandResult chooseRecipient(const std::vector<std::string>& args, CommandContext& context) {
  const objc::Id shown = chooser();
  if (!shown || !objc::send<bool>(shown, "isShowing")) {
    context.err << "recipient: no recipient chooser is shown\n";
    return CommandResult::kContinue;
  }
  if (args.size() != 1) {
    context.err << "recipient: say a recipient's number or cancel\n";
    return CommandResult::kContinue;
  }
  // The choice is carried as the button's tag: 0 cancels and 1 records. It becomes 1 only after
  // the chooser has accepted the selection.
  long tag = 0;
  if (args[0] != "cancel") {
    std::size_t number = 0;
    try {
      number = std::stoul(args[0]);
    } catch (const std::exception&) {
      // Text without a number and a number too large for the type both throw. They end up as 0,
      // which no listed recipient has.
      number = 0;
    }
    // Zero is tested first, so the subtraction cannot wrap around. "recipient 2" selects index 1,
    // and an index the chooser turns down gives the same message.
    if (number == 0 || !objc::send<bool(unsigned long)>(shown, "selectEmailAtIndex:", number - 1)) {
      context.err << "recipient: there is no recipient " << args[0] << '\n';
      return CommandResult::kContinue;
    }
    tag = 1;
  }
  // Stands for the button a user would press and is passed to the closing action as its sender.
  auto button = ui::Button::make(tag == 1 ? "Record" : "Cancel");
  button->setTag(tag);
  objc::send<void(objc::Id)>(shown, "closeDestinationChooserSheet:", objc::Id(button));
  ns::RunLoop::main().runFor(0.1);
  context.out << (tag == 1 ? "chose " + args[0] : std::string("cancelled")) << '\n';
  return CommandResult::kContinue;
}

// Returns the front editor if it has the customisable header. Otherwise it has already written the
// message, with the command's name in front, and the caller just returns on null.
std::shared_ptr<mail::ComposeEditor> frontHeaderEditor(const ComposeWindows& windows,
                                                       const char* command,
                                                       CommandContext& context) {
  if (windows.editors.empty()) {
    context.err << command << ": no compose window is open\n";
    return nullptr;
  }
  auto editor = windows.editors.back();
  if (!editor->composeHeaderView()) {
    context.err << command << ": only the 10.9 compose header is customised\n";
    return nullptr;
  }
  return editor;
}

CommandResult customize(const std::shared_ptr<ComposeWindows>& windows,
                        const std::vector<std::string>& args, CommandContext& context) {
  const auto editor = frontHeaderEditor(*windows, "customize", context);
  if (!editor) return CommandResult::kContinue;
  const auto& header = *editor->composeHeaderView();
  if (args.empty()) {
    // A plain "customize" during customising does not begin again; it only shows the window's
    // state.
    if (!header.isCustomizing()) editor->composeHeaderView()->beginCustomizing();
  } else if (args.size() == 1 && (args[0] == "save" || args[0] == "cancel")) {
    if (!header.isCustomizing()) {
      context.err << "customize: the header is not being customised\n";
      return CommandResult::kContinue;
    }
    // True keeps the changes and false is passed for cancel; other words were turned away by the
    // condition above.
    editor->composeHeaderView()->finishCustomizing(args[0] == "save");
  } else {
    context.err << "customize: say nothing, save or cancel\n";
    return CommandResult::kContinue;
  }
  showEditor(*editor, context.out);
  return CommandResult::kContinue;
}

CommandResult row(const std::shared_ptr<ComposeWindows>& windows,
                  const std::vector<std::string>& args, CommandContext& context) {
  const auto editor = frontHeaderEditor(*windows, "header-row", context);
  if (!editor) return CommandResult::kContinue;
  if (args.size() != 1 || (args[0] != "show" && args[0] != "hide")) {
    context.err << "header-row: say show or hide\n";
    return CommandResult::kContinue;
  }
  const auto optional = pluginOptionalRow(*editor);
  const auto shown =
      optional ? std::dynamic_pointer_cast<ui::Button>(optional->primaryView) : nullptr;
  // Covers both a missing plug-in row and a row whose primary view is not a button.
  if (!shown) {
    context.err << "header-row: the compose header has no CRM row\n";
    return CommandResult::kContinue;
  }
  // The button has to be enabled as well as the header being customised, as a user could not press
  // it otherwise.
  if (!editor->composeHeaderView()->isCustomizing() || !shown->isEnabled()) {
    context.err << "header-row: customize the header first\n";
    return CommandResult::kContinue;
  }
  // Like checkbox, clicks only if the row is not yet in the wanted state, so asking twice does not
  // toggle it back.
  if ((shown->state() == 1) != (args[0] == "show")) shown->performClick();
  showEditor(*editor, context.out);
  return CommandResult::kContinue;
}

CommandResult mailboxes(CommandContext& context) {
  const auto accounts = mail::mailAccounts();
  if (accounts.empty()) context.out << "no mail accounts\n";
  for (const auto& account : accounts) {
    context.out << "account " << account->settings().name << '\n';
    for (const auto& box : account->mailboxes()) {
      // Fetched once, so the count in the heading matches the subjects listed under it.
      const auto messages = box->messages();
      context.out << "  " << box->name() << ": " << messages.size() << " message"
                  << (messages.size() == 1 ? "" : "s") << '\n';
      for (const auto& message : messages) {
        context.out << "    \"" << objc::send<std::string>(message, "subject") << "\"\n";
      }
    }
  }
  return CommandResult::kContinue;
}

}  // namespace

// Keeps a reference to the session in the compose handler, so the session must outlive the table's
// use of that command.
void addComposeCommands(CommandTable& commands, Session& session) {
  // The handlers hold copies of this pointer, which keeps the record alive in the table after this
  // function has returned.
  auto windows = std::make_shared<ComposeWindows>();
  // The observer gets a plain pointer, because the record holds the observer's token and should
  // not be kept alive by its own callback.
  ComposeWindows* const kept = windows.get();
  windows->observer = ns::NotificationCenter::defaultCenter().addObserver(
      kRecordRequestNotification, nullptr, [kept](const ns::Notification& notice) {
        const objc::Id request = notice.object;
        objc::Id message;
        // The posted object may be absent or of another kind, so it is asked whether it takes the
        // lookup before it is sent one.
        if (request && objc::respondsToSelector(request.get(), objc::sel("objectForKey:"))) {
          message = objc::send<objc::Id(std::string)>(request, "objectForKey:", "message");
        }
        const auto box = message ? objc::send<objc::Id>(message, "mailbox") : objc::Id();
        // A message with subject Hello in Sent gives "Hello" (the copy in Sent). Without a message
        // the line is still added, with an empty subject and "no mailbox".
        kept->recordRequests.push_back(
            "\"" + (message ? objc::send<std::string>(message, "subject") : std::string()) +
            "\" (the copy in " +
            (box ? objc::send<std::string>(box, "displayName") : std::string("no mailbox")) + ")");
      });
  commands.add("compose", "compose ADDRESS... [subject=TEXT] [body=TEXT]",
               "opens a compose window from the first account and shows its header rows",
               [windows, &session](const auto& args, CommandContext& context) {
                 return compose(windows, session, args, context);
               });
  commands.add("checkbox", "checkbox on|off",
               "clicks the front compose window's CRM checkbox into that state",
               [windows](const auto& args, CommandContext& context) {
                 return checkbox(windows, args, context);
               });
  commands.add("send", "send", "sends the front compose window's message",
               [windows](const auto&, CommandContext& context) { return send(windows, context); });
  commands.add("attach", "attach FILE",
               "attaches a file (its name only, without folders) to the front compose window",
               [windows](const auto& args, CommandContext& context) {
                 return attach(windows, args, context);
               });
  commands.add(
      "notifications", "notifications",
      "shows the notifications, alerts and recipient chooser that came since the last "
      "time, waiting for the recording road when nothing came yet",
      [windows](const auto&, CommandContext& context) { return notifications(windows, context); });
  // Needs no window record, since the chooser is looked up through the runtime.
  commands.add(
      "recipient", "recipient N|cancel",
      "chooses the recipient chooser's Nth address and records the message, or cancels",
      [](const auto& args, CommandContext& context) { return chooseRecipient(args, context); });
  commands.add("customize", "customize [save|cancel]",
               "10.9: starts customising the front compose window's header, or ends it",
               [windows](const auto& args, CommandContext& context) {
                 return customize(windows, args, context);
               });
  commands.add(
      "header-row", "header-row show|hide",
      "10.9, while customising: shows or hides the header's CRM row",
      [windows](const auto& args, CommandContext& context) { return row(windows, args, context); });
  commands.add("mailboxes", "mailboxes", "lists every account's mailboxes and their messages",
               [](const auto&, CommandContext& context) { return mailboxes(context); });
}

}  // namespace mailsim
