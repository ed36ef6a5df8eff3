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
                    if (const auto popup = std::dynamic_pointer_cast<PopUpButton>(sender))
                      self.from = popup->selectedTitle();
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

void addPopUpMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("itemTitles"), objc::imp([](PopUpButton& self, SEL) {
    return Id(StringList::make(self.titles));
  }));
  objc::addMethod(&cls, objc::sel("itemWithTitle:"),
                  objc::imp([](PopUpButton& self, SEL, std::string title) -> Id {
                    for (const auto& item : self.titles)
                      if (item == title) return StringList::make({item});
                    return {};
                  }));
  objc::addMethod(&cls, objc::sel("selectItemWithTitle:"),
                  objc::imp([](PopUpButton& self, SEL, std::string title) {
                    for (std::size_t i = 0; i < self.titles.size(); ++i)
                      if (self.titles[i] == title) self.selected = static_cast<long>(i);
                  }));
  objc::addMethod(&cls, objc::sel("titleOfSelectedItem"),
                  objc::imp([](PopUpButton& self, SEL) { return self.selectedTitle(); }));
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
const objc::ClassRegistrar kPopUpRegistrar{{.name = kPopUpButtonClass,
                                            .superclass = ui::kControlClass,
                                            .factory = objc::instanceFactory<PopUpButton>(),
                                            .setup = &addPopUpMethods}};
const objc::ClassRegistrar kWebViewEditorRegistrar{
    {.name = kWebViewEditorClass,
     .factory = objc::instanceFactory<WebViewEditor>(),
     .setup = &addWebViewEditorMethods}};

}  // namespace

std::string PopUpButton::selectedTitle() const {
  return selected >= 0 && static_cast<std::size_t>(selected) < titles.size() ? titles[selected]
                                                                             : std::string();
}

std::shared_ptr<ComposeWindowEditor> openComposeWindow() {
  auto editor = makeOf<ComposeWindowEditor>(kComposeWindowEditorClass);
  auto headers = makeOf<HeadersEditor>(kHeadersEditorClass);
  auto body = makeOf<WebViewEditor>(kWebViewEditorClass);
  if (!editor || !headers || !body) return nullptr;
  headers->toField = makeOf<AddressTextField>(kAddressTextFieldClass);
  headers->subjectField = ui::TextField::make();
  headers->fromPopup = makeOf<PopUpButton>(kPopUpButtonClass);
  if (!headers->toField || !headers->fromPopup) return nullptr;
  for (const auto& account : mailAccounts()) {
    for (auto& title : account->addresses(true))
      headers->fromPopup->titles.push_back(std::move(title));
  }
  if (!headers->fromPopup->titles.empty()) headers->fromPopup->selected = 0;
  headers->from = headers->fromPopup->selectedTitle();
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
