// MyWebHTMLView_MRP and WebFrameView_MRP (all releases): the frames the sign-in sheet marks show
// their HTML in a plain run-time subclass of WebKit's HTML view, "MyWebHTMLView"; every other
// frame keeps WebKit's answer.

#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/preferences/sign_in_keys.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

Class* viewClassForMIMEType(objc::Object& self, SEL, std::string mimeType) {
  Class* answer = objc::send<Class*>(&self, "MRP__viewClassForMIMEType:", mimeType);
  const Id frame = objc::send<Id>(&self, "webFrame");
  if (!frame || mimeType != "text/html") return answer;
  const auto mark = std::dynamic_pointer_cast<BoxedValue>(
      objc::associatedObject(*frame, kStandardWebHTMLViewForFrameKey));
  if (!mark || !mark->numberAs<bool>()) return answer;
  if (Class* plain = MRPClassFromString("MyWebHTMLView")) return plain;
  return answer;
}

const objc::ClassRegistrar kHTMLViewProvider{
    {.name = "MyWebHTMLView_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     makeSubclassOf(provider, MRPClassFromString("WebHTMLView"));
                   }));
     }}};

const objc::ClassRegistrar kFrameViewHook{
    {.name = "WebFrameView_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) { swizzle(provider); }));
       objc::addMethod(&cls, objc::sel("_viewClassForMIMEType:"), objc::imp(&viewClassForMIMEType));
     }}};

}  // namespace
}  // namespace qv::core
