#include "platform/mail/compose_window.h"

#include <mutex>

#include "platform/mail/account.h"
#include "platform/mail/lists.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

template <class T>
std::shared_ptr<T> makeOf(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

std::mutex& windowsLock() {
  static std::mutex lock;
  return lock;
}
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
                    ++self.fromChanges;
                    if (const auto popup = std::dynamic_pointer_cast<ui::PopUpButton>(sender))
                      self.from = popup->titleOfSelectedItem();
                  }));
  objc::addMethod(&cls, objc::sel("_subjectChanged"),
                  objc::imp([](HeadersEditor& self, SEL) { ++self.subjectChanges; }));
}

void addAddressFieldMethods(objc::Class& cls) {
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
  if (!editor || !headers || !body) return nullptr;
  headers->toField = makeOf<AddressTextField>(kAddressTextFieldClass);
  headers->subjectField = ui::TextField::make();
  headers->fromPopup = ui::PopUpButton::make();
  if (!headers->toField || !headers->fromPopup) return nullptr;
  for (const auto& account : mailAccounts()) {
    for (auto& title : account->addresses(true))
      headers->fromPopup->addItemWithTitle(std::move(title));
  }
  if (headers->fromPopup->numberOfItems() > 0) headers->fromPopup->selectItemAtIndex(0);
  headers->from = headers->fromPopup->titleOfSelectedItem();
  body->document = webkit::EditableDocument::make("<html><body><br></body></html>");
  if (!body->document) return nullptr;
  editor->headers = std::move(headers);
  editor->body = std::move(body);
  editor->window = ui::Window::make({{200, 200}, {700, 500}});
  editor->window->setTitle("New Message");
  editor->window->setDelegate(editor);
  editor->window->makeKeyAndOrderFront();
  const std::lock_guard lock(windowsLock());
  opened().push_back(editor);
  return editor;
}

std::vector<std::shared_ptr<ComposeWindowEditor>> composeWindows() {
  const std::lock_guard lock(windowsLock());
  return opened();
}

void closeComposeWindows() {
  std::vector<std::shared_ptr<ComposeWindowEditor>> closing;
  {
    const std::lock_guard lock(windowsLock());
    closing.swap(opened());
  }
  for (const auto& editor : closing)
    if (editor->window) editor->window->orderOut();
}

void addComposeWindowMethods(objc::Class& mailApp) {
  objc::addMethod(&mailApp, objc::sel("showComposeWindow:"),
                  objc::imp([](objc::Object&, SEL, Id) { openComposeWindow(); }));
}

}  // namespace mail
