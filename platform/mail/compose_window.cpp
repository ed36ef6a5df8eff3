/*
 * Builds each new-message window from four runtime classes, whose registrars supply the factories
 * and methods, and keeps a process-wide list of the editors opened. openComposeWindow() creates
 * the parts by class name, fills in the headers and body, then shows the window, and only a
 * finished editor joins the list. The method handlers work directly on the fields of those
 * objects, so C++ callers and runtime callers see the same state. The release-dependent selectors
 * go through openFor(), which checks the running release before it opens anything.
 */
#include "platform/mail/compose_window.h"

#include <mutex>

#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/mail/account.h"
#include "platform/mail/lists.h"
#include "platform/mail/release.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// The registered factory decides the C++ type here; an object of another type comes back as null,
// so callers test the result.
template <class T>
std::shared_ptr<T> makeOf(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

// Guards opened(). As a local static it is made on first use, whatever order the program's other
// statics start in.
std::mutex& windowsLock() {
  static std::mutex lock;
  return lock;
}
// Hold windowsLock() for each use. The list owns its editors, so an editor lives at least as long
// as it is listed.
std::vector<std::shared_ptr<ComposeWindowEditor>>& opened() {
  static std::vector<std::shared_ptr<ComposeWindowEditor>> windows;
  return windows;
}

void addEditorMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("headersEditor"),
                  objc::imp([](ComposeWindowEditor& self, SEL) -> Id { return self.headers; }));
  objc::addMethod(&cls, objc::sel("webViewEditor"),
                  objc::imp([](ComposeWindowEditor& self, SEL) -> Id { return self.body; }));
}

void addHeadersMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("toField"),
                  objc::imp([](HeadersEditor& self, SEL) -> Id { return self.toField; }));
  objc::addMethod(&cls, objc::sel("subjectField"),
                  objc::imp([](HeadersEditor& self, SEL) -> Id { return self.subjectField; }));
  objc::addMethod(&cls, objc::sel("fromPopup"),
                  objc::imp([](HeadersEditor& self, SEL) -> Id { return self.fromPopup; }));
  objc::addMethod(&cls, objc::sel("changeFromHeader:"),
                  objc::imp([](HeadersEditor& self, SEL, Id sender) {
                    // The change is counted even when the sender is no pop-up button; in that case
                    // the From text keeps its old value.
                    ++self.fromChanges;
                    if (const auto popup = std::dynamic_pointer_cast<ui::PopUpButton>(sender))
                      self.from = popup->titleOfSelectedItem();
                  }));
  objc::addMethod(&cls, objc::sel("appendAddressesForToHeader:"),
                  objc::imp([](HeadersEditor& self, SEL, Id list) {
                    // Without a To field there is nowhere to put the addresses, so the list is
                    // dropped.
                    if (!self.toField) return;
                    std::vector<std::string> added;
                    if (const auto strings = std::dynamic_pointer_cast<StringList>(list)) {
                      added = strings->items();
                    } else {
                      // Another kind of list is read item by item, and items that hold no text are
                      // skipped.
                      for (const auto& item : ns::objectsOf(list)) {
                        const ns::Value value = ns::valueOf(item);
                        if (const auto* text = value.as<std::string>()) added.push_back(*text);
                      }
                    }
                    auto& addresses = self.toField->addresses;
                    // Appends without looking for duplicates: a field holding "a" that is given
                    // "a" and "b" ends with three entries.
                    addresses.insert(addresses.end(), added.begin(), added.end());
                  }));
  objc::addMethod(&cls, objc::sel("_subjectChanged"),
                  objc::imp([](HeadersEditor& self, SEL) { ++self.subjectChanges; }));
}

void addAddressFieldMethods(objc::Class& cls) {
  // Replaces the whole list, where appendAddressesForToHeader: adds to it.
  objc::addMethod(
      &cls, objc::sel("setAddresses:"),
      objc::imp([](AddressTextField& self, SEL, Id list) { self.addresses = stringsOf(list); }));
  objc::addMethod(&cls, objc::sel("addresses"), objc::imp([](AddressTextField& self, SEL) {
    return Id(StringList::make(self.addresses));
  }));
}

void addWebViewEditorMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("document"),
                  objc::imp([](WebViewEditor& self, SEL) -> Id { return self.document; }));
}

const objc::ClassRegistrar kEditorRegistrar{
    {.name = kComposeWindowEditorClass,
     .factory = objc::instanceFactory<ComposeWindowEditor>(),
     .setup = &addEditorMethods}};
const objc::ClassRegistrar kHeadersRegistrar{{.name = kHeadersEditorClass,
                                              .factory = objc::instanceFactory<HeadersEditor>(),
                                              .setup = &addHeadersMethods}};
// The superclass mirrors the C++ base class, so the runtime class and the object agree that this
// is a text field.
const objc::ClassRegistrar kAddressFieldRegistrar{
    {.name = kAddressTextFieldClass,
     .superclass = ui::kTextFieldClass,
     .factory = objc::instanceFactory<AddressTextField>(),
     .setup = &addAddressFieldMethods}};
const objc::ClassRegistrar kWebViewEditorRegistrar{
    {.name = kWebViewEditorClass,
     .factory = objc::instanceFactory<WebViewEditor>(),
     .setup = &addWebViewEditorMethods}};

}  // namespace

std::shared_ptr<ComposeWindowEditor> openComposeWindow() {
  auto editor = makeOf<ComposeWindowEditor>(kComposeWindowEditorClass);
  auto headers = makeOf<HeadersEditor>(kHeadersEditorClass);
  auto body = makeOf<WebViewEditor>(kWebViewEditorClass);
  // Checked before any part is used. A failure here or below returns before the window is made, so
  // nothing is shown or listed.
  if (!editor || !headers || !body) return nullptr;
  headers->toField = makeOf<AddressTextField>(kAddressTextFieldClass);
  headers->subjectField = ui::TextField::make();
  headers->fromPopup = ui::PopUpButton::make();
  if (!headers->toField || !headers->fromPopup) return nullptr;
  // Titles go in account by account, which makes the first address of the first account with any
  // the default sender.
  for (const auto& account : mailAccounts()) {
    for (auto& title : account->addresses(true))
      headers->fromPopup->addItemWithTitle(std::move(title));
  }
  // With no addresses the pop-up is empty and there is no index 0 to select.
  if (headers->fromPopup->numberOfItems() > 0) headers->fromPopup->selectItemAtIndex(0);
  // Read back from the pop-up so that the From text agrees with the selection before any
  // changeFromHeader: arrives.
  headers->from = headers->fromPopup->titleOfSelectedItem();
  body->document = webkit::EditableDocument::make("<html><body><br></body></html>");
  if (!body->document) return nullptr;
  editor->headers = std::move(headers);
  editor->body = std::move(body);
  editor->window = ui::Window::make({{200, 200}, {700, 500}});
  editor->window->setTitle("New Message");
  // The delegate is set before the window becomes key, so it is already in place for that change.
  editor->window->setDelegate(editor);
  editor->window->makeKeyAndOrderFront();
  // Locked only for the append. The mutex is not recursive, so holding it while the window is
  // shown would deadlock if that led back to composeWindows().
  const std::lock_guard lock(windowsLock());
  opened().push_back(editor);
  return editor;
}

// Returns a copy of the list that shares the editors: the caller can walk it without the lock, and
// its editors stay alive even if closeComposeWindows() runs meanwhile.
std::vector<std::shared_ptr<ComposeWindowEditor>> composeWindows() {
  const std::lock_guard lock(windowsLock());
  return opened();
}

void closeComposeWindows() {
  std::vector<std::shared_ptr<ComposeWindowEditor>> closing;
  {
    const std::lock_guard lock(windowsLock());
    // The swap empties the shared list in one step under the lock. The windows are then ordered
    // out with the lock released, so code run by orderOut() can call composeWindows(), which
    // already answers without them.
    closing.swap(opened());
  }
  for (const auto& editor : closing)
    if (editor->window) editor->window->orderOut();
}

// A compose window for a selector the running release has (from 10.13 on, or before it).
static Id openFor(const char* selector, bool fromThirteen) {
  const auto release = currentRelease();
  // The minor number counts only within major 10: 10.12 gives false, 10.13 gives true, and 11.0
  // gives true through its major number.
  const bool thirteenOrLater = release && (release->major > 10 || release->minor >= 13);
  // An unknown release is refused for both selectors; a known one matches exactly one of the two
  // values of fromThirteen.
  if (!release || thirteenOrLater != fromThirteen) {
    ns::logLine(std::string("MailApp has no ") + selector + " on this release");
    return nullptr;
  }
  auto editor = openComposeWindow();
  // By this point the editor is already listed and its window shown, so the selector is not yet
  // set while the window opens.
  if (editor) editor->openedBy = selector;
  return editor;
}

void addComposeWindowMethods(objc::Class& mailApp) {
  objc::addMethod(&mailApp, objc::sel("showComposeWindow:"),
                  objc::imp([](objc::Object&, SEL, Id) { openComposeWindow(); }));
  // This selector and the next are added whatever the release is; openFor() decides at each call
  // which of them opens a window.
  objc::addMethod(&mailApp, objc::sel("openMessageEditorWithMessageBody:headers:activatingApp:"),
                  objc::imp([](objc::Object&, SEL, Id, Id, bool) {
                    return openFor("openMessageEditorWithMessageBody:headers:activatingApp:", true);
                  }));
  objc::addMethod(&mailApp, objc::sel("openMessageEditorWithParsedMessage:headers:activatingApp:"),
                  objc::imp([](objc::Object&, SEL, Id, Id, bool) {
                    return openFor("openMessageEditorWithParsedMessage:headers:activatingApp:",
                                   false);
                  }));
}

}  // namespace mail
