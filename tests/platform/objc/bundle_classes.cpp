// A loadable module standing in for a plug-in bundle: its classes register from static
// initialisers, on top of a class the host program defines.

#include <string>

#include "platform/objc/runtime.h"

namespace {

void setUpPrincipal(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("load"), objc::imp([](objc::Class& self, objc::SEL) {
                    objc::send<void>(objc::getClass("HostBase"), "noteLoaded:", self.name());
                  }));
  objc::addMethod(&cls, objc::sel("answer:"),
                  objc::imp([](objc::Object&, objc::SEL, long question) { return question + 1; }));
}

const objc::ClassRegistrar principal{
    {.name = "BundlePrincipal", .superclass = "HostBase", .setup = &setUpPrincipal}};

}  // namespace
