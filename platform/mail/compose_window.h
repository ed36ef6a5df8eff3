#pragma once

// New-message windows the client opens for `showComposeWindow:` (MailApp, sender ignored): a
// window made key whose delegate is its editor. From 10.13 on MailApp also answers
// openMessageEditorWithMessageBody:headers:activatingApp:, before 10.13
// openMessageEditorWithParsedMessage:headers:activatingApp: (body, headers, activating flag →
// the new window's MailComposeEditor); on the other releases that selector opens nothing, logs
// and answers nil. The editor records the selector that opened it.
//
// Runtime class "MailComposeEditor": headersEditor → HeadersEditor, webViewEditor → WebViewEditor.
// Runtime class "HeadersEditor": toField → AddressTextField, subjectField → NSTextField,
// fromPopup → NSPopUpButton (the appkit pop-up button), changeFromHeader: (sender; the From the
// message takes is the pop-up's selected title), _subjectChanged, appendAddressesForToHeader:
// (NSArray or MCStringList of texts, added to the To field's addresses). Runtime class
// "AddressTextField" (a text field): setAddresses: (MCStringList), addresses. Runtime class
// "WebViewEditor": document → DOMDocument (an empty body). The pop-up lists "Full User Name
// <address>" for every address of every account, the first selected. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/window.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/editable_document.h"

namespace mail {

inline constexpr const char* kComposeWindowEditorClass = "MailComposeEditor";
inline constexpr const char* kHeadersEditorClass = "HeadersEditor";
inline constexpr const char* kAddressTextFieldClass = "AddressTextField";
inline constexpr const char* kWebViewEditorClass = "WebViewEditor";

class AddressTextField final : public ui::TextField {
 public:
  explicit AddressTextField(objc::Class* cls) noexcept : TextField(cls) {}
  std::vector<std::string> addresses;
};

class HeadersEditor final : public objc::Object {
 public:
  explicit HeadersEditor(objc::Class* cls) noexcept : Object(cls) {}
  std::shared_ptr<AddressTextField> toField;
  std::shared_ptr<ui::TextField> subjectField;
  std::shared_ptr<ui::PopUpButton> fromPopup;
  std::string from;  // set by changeFromHeader:
  int fromChanges = 0;
  int subjectChanges = 0;
};

class WebViewEditor final : public objc::Object {
 public:
  explicit WebViewEditor(objc::Class* cls) noexcept : Object(cls) {}
  std::shared_ptr<webkit::EditableDocument> document;
};

class ComposeWindowEditor final : public objc::Object {
 public:
  explicit ComposeWindowEditor(objc::Class* cls) noexcept : Object(cls) {}
  std::shared_ptr<HeadersEditor> headers;
  std::shared_ptr<WebViewEditor> body;
  std::shared_ptr<ui::Window> window;
  std::string openedBy;  // the MailApp selector, empty for openComposeWindow()
};

// Opens a new-message window and makes it key; null when it cannot be made.
std::shared_ptr<ComposeWindowEditor> openComposeWindow();
// The windows opened, oldest first; forget them.
std::vector<std::shared_ptr<ComposeWindowEditor>> composeWindows();
void closeComposeWindows();

// Adds showComposeWindow: to the application class.
void addComposeWindowMethods(objc::Class& mailApp);

}  // namespace mail
