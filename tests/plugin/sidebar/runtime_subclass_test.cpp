// Runtime subclasses of the sidebar's classes: the methods that reach their superclass's code
// (initialisers, teardown) run once for an instance of a subclass, instead of calling themselves.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/sidebar/responder_proxy.h"
#include "plugin/sidebar/view_accepts_responder.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace {

using objc::Id;

// The names noted by the teardowns that subclassOf installs, in the order they ran. The list is
// shared by the whole process, so the test empties it before making its instance.
std::vector<std::string>& deallocs() {
  static std::vector<std::string> names;
  return names;
}

// A subclass of `base` whose teardown notes itself and goes on to the base's.
template <class Instance>
objc::Class* subclassOf(const char* base, const std::string& name) {
  // A name that is already registered gives back the class found under it, and `base` and
  // `Instance` are then ignored, so a name must stay with one base.
  if (objc::Class* known = objc::getClass(name)) return known;
  return objc::defineClass({.name = name,
                            .superclass = base,
                            .factory = objc::instanceFactory<Instance>(),
                            .setup = [name](objc::Class& cls) {
                              // The superclass is taken from the class being defined, not from
                              // self's class: for an instance of a further subclass, self's
                              // superclass would be this class again and the call would come back
                              // here.
                              objc::Class* const above = cls.superclass();
                              objc::addMethod(
                                  &cls, objc::sel("dealloc"),
                                  objc::imp([name, above](objc::Object& self, objc::SEL cmd) {
                                    // Noted before the superclass's teardown runs, so a call that
                                    // came back to this method would leave the name twice.
                                    deallocs().push_back(name);
                                    objc::sendSuper<void>(&self, above, cmd);
                                  }));
                            }});
}

struct SubclassCase {
  const char* label;
  // Makes an instance of a subclass, checks what its initialiser did, and hands it back.
  Id (*make)();
};

void PrintTo(const SubclassCase& row, std::ostream* out) {
  *out << row.label;
}

const SubclassCase kSubclasses[] = {
    {"sidebarController",
     [] {
       objc::Class* cls = subclassOf<qv::sidebar::SidebarController>(
           qv::sidebar::kSidebarControllerClass, "SidebarControllerSubclass");
       // The subclass adds nothing but dealloc, so this message finds the inherited initialiser
       // and runs it with a self of another class than the one it was written for.
       const auto made = std::dynamic_pointer_cast<qv::sidebar::SidebarController>(objc::send<Id>(
           objc::createInstance(cls),
           "initWithNibName:bundle:", std::string(qv::sidebar::kSidebarInterface), Id()));
       EXPECT_TRUE(made);
       // EXPECT_TRUE lets the code go on, so null is returned here and the test's ASSERT_TRUE ends
       // the case.
       if (!made) return Id();
       EXPECT_TRUE(made->responderProxy()) << "the sidebar's own initialiser ran";
       EXPECT_EQ(made->nibName(), qv::sidebar::kSidebarInterface) << "and the view controller's";
       EXPECT_TRUE(made->view());
       return Id(made);
     }},
    {"responderProxy",
     [] {
       return objc::make(subclassOf<qv::sidebar::ResponderProxy>(qv::sidebar::kResponderProxyClass,
                                                                 "ResponderProxySubclass"));
     }},
    {"viewAcceptsResponder",
     [] {
       return objc::make(subclassOf<qv::sidebar::ViewAcceptsResponder>(
           qv::sidebar::kViewAcceptsResponderClass, "ViewAcceptsResponderSubclass"));
     }},
};

class RuntimeSubclass : public qvtest::SidebarTest,
                        public ::testing::WithParamInterface<SubclassCase> {};

TEST_P(RuntimeSubclass, ReachesItsSuperclassOnceAndIsFreed) {
  deallocs().clear();
  Id instance = GetParam().make();
  ASSERT_TRUE(instance);
  // Read while the instance still lives; after the reset there is nothing left to ask.
  const std::string name = objc::className(instance.get());
  const std::weak_ptr<objc::Object> watched = instance;
  instance.reset();
  // Gives work on the loop that may still hold the instance time to run and let go.
  loop.runFor(0.5);
  EXPECT_TRUE(watched.expired());
  // An empty list would mean the teardown was passed over, two entries that it called itself.
  EXPECT_EQ(deallocs(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Sidebar, RuntimeSubclass, ::testing::ValuesIn(kSubclasses),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
