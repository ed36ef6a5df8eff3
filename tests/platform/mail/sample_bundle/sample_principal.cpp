// A plug-in bundle for the loader's tests. Its principal class counts its class-load steps and its
// initialisations, and registers itself on releases before 10.13 as a plug-in would.

#include "platform/mail/mail_bundle.h"
#include "platform/mail/release.h"
#include "platform/objc/runtime.h"

namespace {

int loadSteps = 0;
int initialisations = 0;

void addSampleMethods(objc::Class& cls) {
  objc::Class* meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("load"), objc::imp([](objc::Class& self, objc::SEL) {
                    ++loadSteps;
                    const auto release = mail::currentRelease();
                    if (release && release->minor < 13) objc::send<void>(&self, "registerBundle");
                  }));
  objc::addMethod(meta, objc::sel("loadSteps"),
                  objc::imp([](objc::Class&, objc::SEL) { return loadSteps; }));
  objc::addMethod(meta, objc::sel("initialisations"),
                  objc::imp([](objc::Class&, objc::SEL) { return initialisations; }));
  objc::addMethod(&cls, objc::sel("init"), objc::imp([](objc::Object& self, objc::SEL) {
    ++initialisations;
    return self.self();
  }));
}

// A class without a load step of its own: the loader must not send it one.
void addHelperMethods(objc::Class&) {}

const objc::ClassRegistrar kPrincipal{
    {.name = "SamplePrincipal", .superclass = "MVMailBundle", .setup = &addSampleMethods}};
const objc::ClassRegistrar kHelper{
    {.name = "SampleHelper", .superclass = "SamplePrincipal", .setup = &addHelperMethods}};

}  // namespace
