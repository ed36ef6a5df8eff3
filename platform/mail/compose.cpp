/*
 * Opens compose windows and sends what is written in them. ComposeEditor::open creates an editor
 * and its back end through the runtime, links them and sends the loading selector; deliver builds
 * the message, asks the editor for leave and files the copies. Loading, closing and the delivery
 * question go out as selectors rather than direct calls, so a method replaced in the runtime takes
 * part. The editor owns the back end, which refers to it weakly, so neither keeps the other alive
 * in a cycle.
 */
#include "platform/mail/compose.h"

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/format.h"
#include "platform/mail/library.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// Formats seconds since the Unix epoch in UTC, hence the fixed +0000. The English names come from
// tables because strftime would follow the locale. For 0, tm_wday is 4 and tm_mon is 0, which
// gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string rfc2822Date(double seconds) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Floor rather than a plain cast, which rounds towards zero: -0.5 becomes -1, the second before
  // the epoch, not 0.
  const std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

// The methods of each editor class; "ComposeViewController" inherits "finishLoadingEditor", so a
// hook on "DocumentEditor"'s reaches its instances on 10.11.
void addEditorMethods(objc::Class& cls, bool ownLoading) {
  objc::addMethod(&cls, objc::sel("backEnd"),
                  objc::imp([](ComposeEditor& self, SEL) -> Id { return self.backEnd(); }));
  objc::addMethod(&cls, objc::sel("contentStack"),
                  objc::imp([](ComposeEditor& self, SEL) -> Id { return self.contentStack(); }));
  objc::addMethod(
      &cls, objc::sel("composeHeaderView"),
      objc::imp([](ComposeEditor& self, SEL) -> Id { return self.composeHeaderView(); }));
  objc::addMethod(&cls, objc::sel("windowWillClose:"),
                  objc::imp([](ComposeEditor& self, SEL, Id) { self.windowWillClose(); }));
  // Both loading selectors share this body; load() picks which one is sent.
  const auto loaded = objc::imp([](ComposeEditor& self, SEL) { ++self.loads; });
  if (ownLoading) objc::addMethod(&cls, objc::sel("finishLoadingEditor"), loaded);
  objc::addMethod(&cls, objc::sel("_finishLoadingEditor"), loaded);
  objc::addMethod(
      &cls, objc::sel("backEnd:shouldDeliverMessage:"),
      objc::imp([](ComposeEditor& self, SEL, Id, Id) { return !self.refusesDelivery; }));
}

void addBackEndMethods(objc::Class& cls) {
  // Nil once the editor is gone, since the back end holds it weakly.
  objc::addMethod(&cls, objc::sel("delegate"),
                  objc::imp([](ComposeBackEnd& self, SEL) -> Id { return self.editor(); }));
  objc::addMethod(&cls, objc::sel("account"),
                  objc::imp([](ComposeBackEnd& self, SEL) -> Id { return self.account(); }));
}

void addRowMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("setDrawsFullWidthSeparator:"),
                  objc::imp([](ComposeHeaderRowView& self, SEL, bool draws) {
                    self.drawsFullWidthSeparator = draws;
                  }));
  objc::addMethod(
      &cls, objc::sel("drawsFullWidthSeparator"),
      objc::imp([](ComposeHeaderRowView& self, SEL) { return self.drawsFullWidthSeparator; }));
}

const objc::ClassRegistrar kEditorRegistrar{
    {.name = kDocumentEditorClassName,
     .factory = objc::instanceFactory<ComposeEditor>(),
     .setup = [](objc::Class& cls) { addEditorMethods(cls, true); }}};
// No factory is named here, yet open() needs instances of this class to be ComposeEditor objects,
// so they depend on the superclass's factory.
const objc::ClassRegistrar kComposeViewControllerRegistrar{
    {.name = kComposeViewControllerClassName,
     .superclass = kDocumentEditorClassName,
     .setup = [](objc::Class& cls) { addEditorMethods(cls, false); }}};
const objc::ClassRegistrar kBackEndRegistrar{{.name = kComposeBackEndClassName,
                                              .factory = objc::instanceFactory<ComposeBackEnd>(),
                                              .setup = &addBackEndMethods}};
const objc::ClassRegistrar kRowRegistrar{{.name = kComposeHeaderRowViewClassName,
                                          .superclass = ui::kViewClass,
                                          .factory = objc::instanceFactory<ComposeHeaderRowView>(),
                                          .setup = &addRowMethods}};

}  // namespace

// Answers null when either object cannot be made. The fields, header and links are all set before
// load(), because a hook on the loading selector may read them.
std::shared_ptr<ComposeEditor> ComposeEditor::open(const std::shared_ptr<Account>& account,
                                                   ComposeFields fields, const Release& release) {
  // The class changes at minor 11 but the loading selector at 12. So 10 uses DocumentEditor with
  // finishLoadingEditor, 11 uses ComposeViewController with the inherited finishLoadingEditor, and
  // 12 uses ComposeViewController with _finishLoadingEditor.
  const char* className =
      release.minor >= 11 ? kComposeViewControllerClassName : kDocumentEditorClassName;
  auto editor = std::dynamic_pointer_cast<ComposeEditor>(objc::make(objc::getClass(className)));
  auto backEnd = std::dynamic_pointer_cast<ComposeBackEnd>(
      objc::make(objc::getClass(kComposeBackEndClassName)));
  if (!editor || !backEnd) return nullptr;
  backEnd->account_ = account;
  backEnd->fields_ = std::move(fields);
  backEnd->release_ = release;
  backEnd->editor_ = editor;
  editor->backEnd_ = std::move(backEnd);
  editor->contentStack_ = ui::StackView::make({{0, 0}, {600, 200}});
  editor->release_ = release;
  if (release.minor <= 9) editor->header_ = ComposeHeaderView::make();
  editor->load();
  return editor;
}

void ComposeEditor::close() {
  // The flag is set by windowWillClose(), not here: a replacement method that does not call
  // through leaves the editor open, and the next close() sends the selector again.
  if (!closed_) objc::send<void(Id)>(this, "windowWillClose:", Id());
}

void ComposeEditor::windowWillClose() {
  closed_ = true;
  header_ = nullptr;
}

void ComposeEditor::load() {
  objc::send<void>(this, release_.minor >= 12 ? "_finishLoadingEditor" : "finishLoadingEditor");
}

// Writes the message out as header and body text and parses that, so the result is built by the
// same parser as other message text. Attachments are not in the text; they are copied onto the
// parsed data, which leaves the back end able to make the message again.
ns::Result<std::shared_ptr<Message>> ComposeBackEnd::makeMessage() const {
  if (!account_ || account_->settings().emailAddresses.empty()) {
    return ns::Error{"the compose window has no account with an address to send from"};
  }
  // Shared by all back ends and atomic, so two messages made within the same second still get
  // different Message-IDs.
  static std::atomic<unsigned long> counter{0};
  const auto& settings = account_->settings();
  const double now = ns::Clock::shared().now();
  std::string text = "From: " +
                     (settings.fullUserName.empty()
                          ? settings.emailAddresses.front()
                          : settings.fullUserName + " <" + settings.emailAddresses.front() + ">") +
                     "\r\n";
  std::string to;
  for (const auto& address : fields_.to)
    to += (to.empty() ? "" : ", ") + address;
  // With no recipients the To header is left out rather than written empty.
  if (!to.empty()) text += "To: " + to + "\r\n";
  text += "Subject: " + fields_.subject + "\r\n";
  text += "Date: " + rfc2822Date(now) + "\r\n";
  text += "Message-ID: <compose." + std::to_string(static_cast<long long>(now)) + "." +
          std::to_string(++counter) + "@" +
          settings.emailAddresses.front().substr(settings.emailAddresses.front().find('@') + 1) +
          ">\r\n\r\n" + fields_.body + "\r\n";
  auto data = parseMessage(text);
  if (!data) return ns::Error{"the outgoing message cannot be made: " + data.error()};
  data->attachments = attachments_;
  return Message::make(std::move(*data));
}

ns::Result<std::shared_ptr<Message>> ComposeBackEnd::deliver() {
  auto message = makeMessage();
  if (!message) return ns::Error{message.error()};
  // The strong reference keeps the editor alive until delivery is over.
  const auto editor = editor_.lock();
  if (!editor) return ns::Error{"the compose window is closed"};
  // A refusal is a success holding null, so callers must tell it apart from both an error and a
  // message.
  if (!objc::send<bool(Id, Id)>(editor, "backEnd:shouldDeliverMessage:", self(), *message)) {
    return std::shared_ptr<Message>();
  }
  // account_ cannot be null here, since makeMessage() has already failed without one.
  const auto outbox = account_->outbox();
  if (!outbox) return ns::Error{"the account " + account_->settings().name + " has no outbox"};
  std::shared_ptr<Message> outboxCopy;
  // Capturing locals by reference works because the thread is joined before they go out of scope;
  // the caller waits for both writes.
  std::thread writer([&] {
    // The sent copy is made from the outbox copy, so the outbox write has to come first and
    // nothing is filed as sent if it fails. The answer depends on the outbox copy alone.
    const auto copies = writeCopies({*message}, outbox, release_);
    if (copies.empty()) return;
    outboxCopy = copies.front();
    (void)writeCopies({outboxCopy}, account_->sentMessages(), release_);
  });
  writer.join();
  if (!outboxCopy) return ns::Error{"the message could not be written into the outbox"};
  return outboxCopy;
}

}  // namespace mail
