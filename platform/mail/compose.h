#pragma once

// Compose windows. An editor holds the window's header rows (a stack view) and its back end, which
// holds what is being written and makes the outgoing message when the user sends. Before it sends,
// the back end asks its editor `backEnd:shouldDeliverMessage:`; when the answer is YES the message
// is written into the account's outbox and then into its sent messages, on a worker thread, the
// way the message library does it on the release (library.h).
//
// Runtime class "DocumentEditor" (the editor up to 10.11), and "ComposeViewController", a subclass
// of it (the editor from 10.11 on). Instance methods, each class its own:
//   backEnd → ComposeBackEnd, contentStack → NSStackView, composeHeaderView → the 10.9 header
//   (compose_header.h), else nil
//   windowWillClose: (notification or nil): the window is closing; the editor drops its header
//   finishLoadingEditor (up to 10.11) / _finishLoadingEditor (from 10.12): the client's end of
//   loading; the editor sends it when it opens and each time it is loaded again
//   backEnd:shouldDeliverMessage: (back end, message) → bool: YES unless the test refuses
// Runtime class "ComposeBackEnd": delegate → the editor; account → MFMailAccount.
// Runtime class "ComposeHeaderRowView" (a view): setDrawsFullWidthSeparator: (bool),
// drawsFullWidthSeparator → bool.
// Main thread only, except the library write.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/stack_view.h"
#include "platform/foundation/result.h"
#include "platform/mail/account.h"
#include "platform/mail/compose_header.h"
#include "platform/mail/message.h"
#include "platform/mail/release.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kDocumentEditorClassName = "DocumentEditor";
inline constexpr const char* kComposeViewControllerClassName = "ComposeViewController";
inline constexpr const char* kComposeBackEndClassName = "ComposeBackEnd";
inline constexpr const char* kComposeHeaderRowViewClassName = "ComposeHeaderRowView";

class ComposeHeaderRowView final : public ui::View {
 public:
  explicit ComposeHeaderRowView(objc::Class* cls) noexcept : View(cls) {}
  bool drawsFullWidthSeparator = false;
};

struct ComposeFields {
  std::vector<std::string> to;
  std::string subject;
  std::string body;
};

class ComposeEditor;

class ComposeBackEnd final : public objc::Object {
 public:
  explicit ComposeBackEnd(objc::Class* cls) : Object(cls) {}

  const std::shared_ptr<Account>& account() const noexcept { return account_; }
  const ComposeFields& fields() const noexcept { return fields_; }
  // A file attached in the window, sent with the message.
  void addAttachment(Attachment attachment) { attachments_.push_back(std::move(attachment)); }
  const std::vector<Attachment>& attachments() const noexcept { return attachments_; }
  std::shared_ptr<ComposeEditor> editor() const { return editor_.lock(); }

  // The outgoing message: From the account's first address with its full user name, the date the
  // current whole second.
  ns::Result<std::shared_ptr<Message>> makeMessage() const;

  // Asks the editor; YES files the message into the outbox, then into the sent messages. Answers
  // the outbox copy, or null when the editor said NO; an error when the message cannot be made or
  // the account has no outbox.
  ns::Result<std::shared_ptr<Message>> deliver();

 private:
  friend class ComposeEditor;
  std::shared_ptr<Account> account_;
  ComposeFields fields_;
  std::vector<Attachment> attachments_;
  std::weak_ptr<ComposeEditor> editor_;
  Release release_;
};

class ComposeEditor final : public objc::Object {
 public:
  explicit ComposeEditor(objc::Class* cls) : Object(cls) {}

  // The editor of the release's class with its back end; it is loaded once before it is answered.
  static std::shared_ptr<ComposeEditor> open(const std::shared_ptr<Account>& account,
                                             ComposeFields fields, const Release& release);

  const std::shared_ptr<ComposeBackEnd>& backEnd() const noexcept { return backEnd_; }
  const std::shared_ptr<ui::StackView>& contentStack() const noexcept { return contentStack_; }
  const std::shared_ptr<ComposeHeaderView>& composeHeaderView() const noexcept { return header_; }
  // Sends the release's loading selector.
  void load();
  // The user closes the window: sends windowWillClose:.
  void close();
  // What windowWillClose: does.
  void windowWillClose();
  bool isClosed() const noexcept { return closed_; }

  bool refusesDelivery = false;
  int loads = 0;

 private:
  std::shared_ptr<ComposeBackEnd> backEnd_;
  std::shared_ptr<ui::StackView> contentStack_;
  std::shared_ptr<ComposeHeaderView> header_;
  Release release_;
  bool closed_ = false;
};

}  // namespace mail
