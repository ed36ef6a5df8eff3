// Class-load steps and classes defined from static initialisers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::uniqueName;

// A function-local static is built on first use, so it does not depend on the order in which the
// static objects of different files are initialised.
std::vector<std::string>& loaded() {
  static std::vector<std::string> names;
  return names;
}

// The method goes on the metaclass because "load" is sent to the class itself. It records the
// receiver's name, so a run for a subclass that merely inherits it would show up under the
// subclass's name.
void addLoadStep(Class& cls) {
  addMethod(cls.metaclass(), sel("load"),
            imp([](Class& self, SEL) { loaded().push_back(self.name()); }));
}

// Defined here before its superclass, which a later initialiser of this file defines: the child
// must wait for it.
const ClassRegistrar childRegistrar{
    {.name = "StaticChild", .superclass = "StaticParent", .setup = &addLoadStep}};
const ClassRegistrar parentRegistrar{{.name = "StaticParent", .setup = &addLoadStep}};
const ClassRegistrar orphanRegistrar{{.name = "StaticOrphan", .superclass = "NeverDefined"}};

TEST(LoadSteps, RunOnceInRegistrationOrderForClassesWithTheirOwnLoad) {
  // Pending steps are shared by the whole process, so they are run off first and their names
  // cleared to leave only this test's classes.
  runPendingLoadSteps();  // whatever was registered before this test
  loaded().clear();

  auto define = [](const std::string& name, const std::string& superclass, bool withLoad) {
    return defineClass(
               {.name = name, .superclass = superclass, .setup = withLoad ? &addLoadStep : nullptr})
        ->name();
  };
  // "Third" is registered before "First", so the expected order can only come from registration
  // and not from sorting the names.
  const std::string third = define(uniqueName("Third"), "NSObject", true);
  const std::string first = define(uniqueName("First"), "NSObject", true);
  // This class would answer "load" through its superclass, but it has none of its own and must not
  // appear in the list.
  define(uniqueName("InheritsLoad"), first, false);
  define(uniqueName("NoLoad"), "NSObject", false);
  // Covers the two-step way of making a class: its load method is added before registration, and
  // the step becomes pending when the pair is registered.
  Class* manual = allocateClassPair(rootClass(), uniqueName("Manual"));
  addLoadStep(*manual);
  EXPECT_THAT(loaded(), ElementsAre()) << "nothing runs before the host asks";
  registerClassPair(manual);

  runPendingLoadSteps();
  EXPECT_THAT(loaded(), ElementsAre(third, first, manual->name()));
  runPendingLoadSteps();
  EXPECT_THAT(loaded(), ElementsAre(third, first, manual->name())) << "once per class";
}

TEST(LoadSteps, ClassesRegisteredByALoadStepRunInTheSameCall) {
  runPendingLoadSteps();
  loaded().clear();
  const std::string later = uniqueName("RegisteredDuringLoad");
  defineClass({.name = uniqueName("Registers"), .setup = [later](Class& cls) {
                 addMethod(cls.metaclass(), sel("load"), imp([later](Class& self, SEL) {
                             loaded().push_back(self.name());
                             // The new class joins the pending steps while they are being run, so
                             // the loop must pick up additions instead of working from a list
                             // fixed at the start.
                             defineClass({.name = later, .setup = &addLoadStep});
                           }));
               }});
  runPendingLoadSteps();
  ASSERT_EQ(loaded().size(), 2u);
  EXPECT_EQ(loaded()[1], later);
}

TEST(Registrars, DefineAClassOnceItsSuperclassIsRegistered) {
  Class* parent = getClass("StaticParent");
  Class* child = getClass("StaticChild");
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->superclass(), parent);
  EXPECT_EQ(getClass("StaticOrphan"), nullptr);

  loaded().clear();
  LogCapture log;
  runPendingLoadSteps();
  // The child's registrar comes first above, yet the parent is listed first, since the child could
  // only be registered after it.
  EXPECT_THAT(loaded(), ElementsAre("StaticParent", "StaticChild"));
  // The line must name both the waiting class and the superclass it lacks, so that a misspelt
  // superclass can be found from the log.
  EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr("StaticOrphan"), HasSubstr("NeverDefined"))));

  // The orphan is defined once its superclass turns up, as when a bundle brings it.
  ASSERT_NE(defineClass({.name = "NeverDefined"}), nullptr);
  // Defining the superclass is enough: the waiting class is registered within that same call, with
  // no further step to ask for it.
  ASSERT_NE(getClass("StaticOrphan"), nullptr);
  EXPECT_EQ(getClass("StaticOrphan")->superclass(), getClass("NeverDefined"));
}

}  // namespace
}  // namespace objc
