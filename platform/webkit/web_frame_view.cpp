/*
 * Registers the two view classes with the runtime and sends the MIME type question as a runtime
 * message rather than calling the function here directly. make() looks the class up by name, so it
 * relies on the registrars having run.
 */
#include "platform/webkit/web_frame_view.h"

#include "platform/appkit/view.h"
#include "platform/webkit/web_frame.h"

namespace webkit {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

Class* standardViewClass(WebFrameView&, SEL, std::string mimeType) {
  // The comparison is exact: "text/html; charset=utf-8" or "TEXT/HTML" gets null, so the type has
  // to arrive bare and in lower case.
  if (mimeType == "text/html" || mimeType == "application/xhtml+xml" || mimeType == "text/xml" ||
      mimeType == "application/xml")
    return objc::getClass(kWebHTMLViewClass);
  return nullptr;
}

const objc::ClassRegistrar kFrameViewRegistrar{
    {.name = kWebFrameViewClass,
     .factory = objc::instanceFactory<WebFrameView>(),
     .setup = [](Class& cls) {
       objc::addMethod(&cls, objc::sel("webFrame"),
                       objc::imp([](WebFrameView& self, SEL) -> Id { return self.webFrame(); }));
       objc::addMethod(&cls, objc::sel("_viewClassForMIMEType:"), objc::imp(&standardViewClass));
     }}};
const objc::ClassRegistrar kHTMLViewRegistrar{
    {.name = kWebHTMLViewClass, .superclass = ui::kViewClass}};

}  // namespace

std::shared_ptr<WebFrameView> WebFrameView::make(const std::shared_ptr<WebFrame>& frame) {
  auto view =
      std::dynamic_pointer_cast<WebFrameView>(objc::make(objc::getClass(kWebFrameViewClass)));
  // Held weakly, because the frame owns this view through its frameView_.
  if (view) view->frame_ = frame;
  return view;
}

Class* WebFrameView::viewClassForMIMEType(const std::string& mimeType) {
  static const SEL ask = objc::sel("_viewClassForMIMEType:");
  return objc::send<Class*>(self(), ask, mimeType);
}

}  // namespace webkit
