// Pages the web view loads: parsed, then read as the plug-in and the frame read them (title,
// text, forms and their submissions, the refresh address).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/webkit/html_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const auto document = webkit::HTMLDocument::parse(html, "https://login.example.test/sign-in/");
  if (!document) return 0;
  (void)document->title();
  (void)document->bodyText();
  (void)document->refreshURL();
  for (auto& form : document->forms()) {
    for (const auto& control : form.controls()) {
      if (!control.name.empty()) {
        (void)form.value(control.name);
        (void)form.setValue(control.name, "typed");
      }
    }
    (void)form.submission();
  }
  return 0;
}
