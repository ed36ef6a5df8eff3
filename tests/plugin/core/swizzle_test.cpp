// The hook engine's methods: naming, the method walk, exchange and addition, grafting twice, the
// method test, inherited methods, and runtime subclasses.

#include "plugin/core/swizzle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

using testing::ask;
using ::testing::ElementsAre;
using testing::freshName;
using ::testing::IsEmpty;
using testing::makeClass;
using testing::ProviderBuilder;

// A mail-client class with one method of its own ("greet") and one it lacks ("wave").
struct Target {
  std::string name = freshName("Target");
  objc::Class* cls = makeClass(objc::rootClass(), name);
  // Having greet but not wave lets one provider show both outcomes: greet is exchanged and wave is
  // simply added.
  Target() { objc::addMethod(cls, objc::sel("greet"), testing::answering("mail greets")); }
  // Makes a new object for each call. In ask(target.instance().get(), ...) the owning temporary
  // lives until the full expression ends, so the raw pointer stays valid during the send.
  objc::Id instance() const { return objc::make(cls); }
};

// A provider whose greet wraps the mail client's through the prefixed selector.
const objc::Imp* wrappingGreet(std::string prefix) {
  // Once grafted, the prefixed selector leads to the mail client's method, so this is a call to
  // the original and not a recursion. With an empty prefix it would call itself without end; the
  // row without a suffix passes one, but there the provider is refused and this never runs.
  return objc::imp(
      [prefix](objc::Object& self, objc::SEL) { return "hook+" + ask(&self, prefix + "greet"); });
}

// The expected log also serves as the verdict: an empty text means that the provider was grafted,
// any other that it was refused and the target left alone.
struct NamingCase {
  std::string label;
  std::string providerName;  // "{target}" stands for the target's name
  std::string expectedLog;   // "" for none
  std::string hookedGreet;   // what greet answers afterwards
};

void PrintTo(const NamingCase& row, std::ostream* out) {
  *out << row.label;
}

// Replaces every "{key}" of `text` by its value.
std::string filled(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
  // Pairs are applied in turn, so a later key is also found inside text that an earlier value
  // brought in.
  for (const auto& [key, value] : values) {
    // The search goes on behind the inserted value, so a value that contains its own key cannot
    // loop forever. For "{target}_MRP" and "TargetN1", the replacement happens at 0 and the next
    // search starts at 8.
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

class Naming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(Naming, FollowsTheProvidersName) {
  const NamingCase& c = GetParam();
  Target target;
  // Takes a fresh name without registering a class under it, which guarantees that the lookup
  // fails.
  const std::string missing = freshName("NoSuchMailClass");
  const std::string providerName =
      filled(c.providerName, {{"{target}", target.name}, {"{missing}", missing}});
  // The first "_" ends the target's name and all that follows is the suffix: "TargetN1_MRP" gives
  // the prefix "MRP_", and "TargetN1_A_B" gives "A_B_".
  const auto suffix = providerName.find('_');
  const std::string prefix =
      suffix == std::string::npos ? "" : providerName.substr(suffix + 1) + "_";
  objc::Class* provider = ProviderBuilder(providerName)
                              .method("greet", wrappingGreet(prefix))
                              .answer("wave", "hook waves")
                              .build();

  // Capturing starts after the classes are built, so the lines compared below come from the graft.
  ns::LogCapture log;
  swizzle(*provider);

  const std::string expectedLog =
      filled(c.expectedLog, {{"{provider}", providerName}, {"{missing}", missing}});
  if (expectedLog.empty()) {
    EXPECT_THAT(log.lines(), IsEmpty());
  } else {
    EXPECT_THAT(log.lines(), ElementsAre(expectedLog));
  }
  // Asked in the refused rows too, where the unchanged answer shows that nothing was exchanged
  // before the provider was turned down.
  EXPECT_EQ(ask(target.instance().get(), "greet"), c.hookedGreet);
  const bool grafted = c.expectedLog.empty();
  EXPECT_EQ(objc::ownMethod(target.cls, objc::sel("wave")) != nullptr, grafted);
  if (grafted) {
    // The exchange keeps the original reachable under the prefixed selector, which is what a
    // wrapping hook relies on.
    EXPECT_EQ(ask(target.instance().get(), prefix + "greet"), "mail greets");
  }
}

INSTANTIATE_TEST_SUITE_P(
    HookEngine, Naming,
    ::testing::Values(NamingCase{"usualSuffix", "{target}_MRP", "", "hook+mail greets"},
                      NamingCase{"otherSuffix", "{target}_QV", "", "hook+mail greets"},
                      NamingCase{"suffixWithUnderscores", "{target}_A_B", "", "hook+mail greets"},
                      NamingCase{"noSuffix", "{target}NoSuffix",
                                 "Could not swizzle class {provider} - it has no suffix",
                                 "mail greets"},
                      NamingCase{"unknownTarget", "{missing}_MRP",
                                 "Class {missing} was not found to swizzle", "mail greets"}),
    [](const auto& row) { return row.param.label; });

TEST(MethodWalk, RunsFromLastToFirstOnEachSideAndNeverGraftsLoad) {
  Target target;
  std::vector<std::string> seen;
  // Returning 1 lets the graft go ahead as usual, so recording the names does not change the
  // result checked below.
  const MethodTest record = [&seen](std::string_view name) {
    seen.emplace_back(name);
    return 1L;
  };
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .answer("first", "1")
                              .answer("load", "instance load")
                              .answer("second", "2")
                              .answer("third", "3")
                              .classAnswer("load", "class load")
                              .classAnswer("classFirst", "c1")
                              .classAnswer("classSecond", "c2")
                              .build();

  // The test is passed by address, and it writes into a local vector, so both must outlive the
  // call.
  swizzleWithMethodsPassingTest(*provider, &record);

  // The instance side is walked first and then the class side, each against the order of addition.
  // Neither load appears, so it is dropped before the test is asked.
  EXPECT_THAT(seen, ElementsAre("third", "second", "first", "classSecond", "classFirst"));
  EXPECT_EQ(objc::ownMethod(target.cls, objc::sel("load")), nullptr);
  EXPECT_EQ(objc::ownMethod(target.cls->metaclass(), objc::sel("load")), nullptr);
  EXPECT_EQ(ask(target.cls, "classSecond"), "c2");
  EXPECT_EQ(ask(target.instance().get(), "third"), "3");
}

TEST(MethodWalk, ExchangesClassMethodsOnTheClassSide) {
  Target target;
  // Class methods are stored on the metaclass, so the original has to be added there for the graft
  // to find it.
  objc::addMethod(target.cls->metaclass(), objc::sel("kind"),
                  objc::imp([](objc::Class&, objc::SEL) { return std::string("mail kind"); }));
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .classMethod("kind", objc::imp([](objc::Class& self, objc::SEL) {
                                             // When called through the target, self is the target
                                             // class, so the prefixed send finds the original on
                                             // its class side.
                                             return "hook+" + ask(&self, "MRP_kind");
                                           }))
                              .build();

  swizzle(*provider);

  EXPECT_EQ(ask(target.cls, "kind"), "hook+mail kind");
  // The prefixed method belongs to the metaclass; the instance side must not gain one.
  EXPECT_EQ(objc::ownMethod(target.cls, objc::sel("MRP_kind")), nullptr);
}

TEST(MethodWalk, AddsAMissingMethodUnderItsOwnNameOnly) {
  Target target;
  objc::Class* provider =
      ProviderBuilder(target.name + "_MRP").answer("wave", "hook waves").build();

  swizzle(*provider);

  EXPECT_EQ(ask(target.instance().get(), "wave"), "hook waves");
  // There was no method to exchange with, so no prefixed selector is made. A hook that calls the
  // original must therefore not count on one when the target may lack the method.
  EXPECT_EQ(objc::lookupMethod(target.cls, objc::sel("MRP_wave")), nullptr);
}

TEST(MethodWalk, GraftingTwiceExchangesBack) {
  Target target;
  objc::Class* provider =
      ProviderBuilder(target.name + "_MRP").answer("greet", "hook greets").build();

  swizzle(*provider);
  EXPECT_EQ(ask(target.instance().get(), "greet"), "hook greets");
  EXPECT_EQ(ask(target.instance().get(), "MRP_greet"), "mail greets");

  // The second run finds greet and MRP_greet both present and swaps them again, which undoes the
  // hook. A provider must be grafted an odd number of times, normally once, to stay in effect.
  swizzle(*provider);
  EXPECT_EQ(ask(target.instance().get(), "greet"), "mail greets");
  EXPECT_EQ(ask(target.instance().get(), "MRP_greet"), "hook greets");
}

// The verdict is a method test's answer: 0 skips the method, 2 adds it if the target lacks it but
// exchanges nothing, and the other values tried graft it normally.
struct VerdictCase {
  std::string label;
  long verdict;
  std::string ownAfter;  // what greet (defined by the target) answers
  bool prefixedMade;     // whether MRP_greet exists
  bool missingAdded;     // whether wave (lacking on the target) was added
};

void PrintTo(const VerdictCase& row, std::ostream* out) {
  *out << row.label;
}

class MethodTestVerdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(MethodTestVerdicts, DecideEachMethod) {
  const VerdictCase& c = GetParam();
  Target target;
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .method("greet", wrappingGreet("MRP_"))
                              .answer("wave", "hook waves")
                              .build();
  // Gives the same verdict for both methods, so each row shows its effect on a method the target
  // has and on one it lacks.
  const MethodTest test = [&c](std::string_view) { return c.verdict; };

  swizzleWithMethodsPassingTest(*provider, &test);

  EXPECT_EQ(ask(target.instance().get(), "greet"), c.ownAfter);
  EXPECT_EQ(objc::lookupMethod(target.cls, objc::sel("MRP_greet")) != nullptr, c.prefixedMade);
  EXPECT_EQ(objc::ownMethod(target.cls, objc::sel("wave")) != nullptr, c.missingAdded);
  EXPECT_EQ(objc::lookupMethod(target.cls, objc::sel("MRP_wave")), nullptr);
}

// With 2, wave is added while greet still answers "mail greets" and gets no prefixed twin; 7
// behaves exactly like 1.
INSTANTIATE_TEST_SUITE_P(HookEngine, MethodTestVerdicts,
                         ::testing::Values(VerdictCase{"skip", 0, "mail greets", false, false},
                                           VerdictCase{"addOnly", 2, "mail greets", false, true},
                                           VerdictCase{"normal", 1, "hook+mail greets", true, true},
                                           VerdictCase{"anyOtherValue", 7, "hook+mail greets", true,
                                                       true}),
                         [](const auto& row) { return row.param.label; });

TEST(MethodWalk, AnInheritedMethodIsExchangedForTheTargetAlone) {
  // The chain is base, target, below, with sibling beside target. Just base defines greet, so an
  // exchange made on base's own method would reach the whole family.
  objc::Class* base = makeClass(objc::rootClass(), freshName("MailBase"));
  objc::addMethod(base, objc::sel("greet"), testing::answering("base greets"));
  const std::string targetName = freshName("MailTarget");
  objc::Class* target = makeClass(base, targetName);
  objc::Class* sibling = makeClass(base, freshName("MailSibling"));
  objc::Class* below = makeClass(target, freshName("MailBelow"));
  objc::Class* provider =
      ProviderBuilder(targetName + "_MRP").method("greet", wrappingGreet("MRP_")).build();

  swizzle(*provider);

  // The target gains a greet of its own, and its prefixed selector leads to the implementation
  // inherited from base.
  EXPECT_EQ(ask(objc::make(target).get(), "greet"), "hook+base greets");
  // A subclass of the target inherits the hook along with the target's other methods.
  EXPECT_EQ(ask(objc::make(below).get(), "greet"), "hook+base greets");
  EXPECT_EQ(ask(objc::make(sibling).get(), "greet"), "base greets");
  EXPECT_EQ(ask(objc::make(base).get(), "greet"), "base greets");
  // The prefixed selector stays off base, so sibling cannot inherit it either.
  EXPECT_EQ(objc::lookupMethod(base, objc::sel("MRP_greet")), nullptr);
}

TEST(MethodWalk, AnEntryTheProviderLacksIsLoggedAndTheWalkGoesOn) {
  Target target;
  objc::Class* provider =
      ProviderBuilder(target.name + "_MRP").answer("wave", "hook waves").build();
  // A list from another class, naming a method the target has but the provider does not.
  objc::Class* other = makeClass(objc::rootClass(), freshName("Other"));
  // The target answers greet but the provider does not, so this entry has no implementation to
  // graft.
  objc::addMethod(other, objc::sel("greet"), testing::answering("other greets"));
  std::vector<objc::Method*> list = objc::methodList(other);
  // The walk runs from last to first, so putting wave in front means that the failing greet is met
  // before it. That wave is still added shows that the walk continued.
  list.insert(list.begin(), objc::ownMethod(provider, objc::sel("wave")));

  ns::LogCapture log;
  processMethods(*provider, list, nullptr, target.cls, "MRP_", false, false);

  // The message is built from the target's name and the prefixed selector, with "-" for the
  // instance side.
  EXPECT_THAT(log.lines(), ElementsAre("SWIZZLE Error - Can't find target method for -[" +
                                       target.name + " MRP_greet]"));
  EXPECT_EQ(ask(target.instance().get(), "greet"), "mail greets");
  EXPECT_EQ(ask(target.instance().get(), "wave"), "hook waves");
}

TEST(AddMethodName, AddsUnderTheNewNameAndNeverReplaces) {
  Target target;
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .answer("wave", "hook waves")
                              .classAnswer("kind", "hook kind")
                              .build();

  // The arguments are the new name, the class to add to, the class to take from, the selector
  // there, and whether to work on the class side.
  EXPECT_TRUE(addMethodName("salute", target.cls, *provider, "wave", false));
  // Answers true although greet already exists and keeps its implementation, as checked below. The
  // result means that the source method and the destination were found, not that anything was
  // added.
  EXPECT_TRUE(addMethodName("greet", target.cls, *provider, "wave", false));
  EXPECT_TRUE(addMethodName("classKind", target.cls, *provider, "kind", true));
  // A selector that the provider lacks and a null destination both give false.
  EXPECT_FALSE(addMethodName("x", target.cls, *provider, "noSuchMethod", false));
  EXPECT_FALSE(addMethodName("x", nullptr, *provider, "wave", false));

  EXPECT_EQ(ask(target.instance().get(), "salute"), "hook waves");
  EXPECT_EQ(ask(target.instance().get(), "greet"), "mail greets");
  EXPECT_EQ(ask(target.cls, "classKind"), "hook kind");
}

TEST(RuntimeOperations, AProvidersLoadStepGraftsItThroughTheRuntime) {
  Target target;
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .method("greet", wrappingGreet("MRP_"))
                              .classMethod("load", objc::imp([](objc::Class& self, objc::SEL) {
                                             // Inside the load step self is the provider class. It
                                             // answers "swizzle" through its superclass, since no
                                             // such method is added here.
                                             objc::send<void>(&self, "swizzle");
                                           }))
                              .build();

  // Building the provider merely registers it; its load step, and with it the graft, runs here.
  // The test makes no swizzle() call of its own.
  objc::runPendingLoadSteps();

  EXPECT_EQ(ask(target.instance().get(), "greet"), "hook+mail greets");
  EXPECT_EQ(provider->superclass(), swizzleClass());
}

TEST(RuntimeOperations, AddMethodsPassingTestGraftsMethodsButNotProperties) {
  Target target;
  objc::Class* provider = ProviderBuilder(target.name + "_MRP")
                              .method("greet", wrappingGreet("MRP_"))
                              .answer("wave", "hook waves")
                              .property("count", "Ti,N")
                              .build();
  // Names the add-only verdict by its constant, so greet, which the target has, must be left alone
  // and wave added.
  const MethodTest addOnly = [](std::string_view) { return kMethodTestAddOnly; };

  objc::send<void>(provider, "addMethodsPassingTest:toClass:usingPrefix:withDebugging:", &addOnly,
                   target.cls, "MRP_", true);

  EXPECT_EQ(ask(target.instance().get(), "greet"), "mail greets");
  EXPECT_EQ(ask(target.instance().get(), "wave"), "hook waves");
  // Properties are a separate step: until swizzlePropertiesToClass: is sent below, the target has
  // no accessor for count.
  EXPECT_EQ(objc::ownMethod(target.cls, objc::sel("count")), nullptr);

  objc::send<void>(provider, "swizzlePropertiesToClass:", target.cls);
  EXPECT_NE(objc::ownMethod(target.cls, objc::sel("count")), nullptr);
}

class RuntimeSubclass : public ::testing::Test {
 protected:
  objc::Class* base = makeClass(objc::rootClass(), freshName("MailBundle"));
  // Just a name at this point. A class registered under it beforehand would make the creation of
  // the subclass fail.
  std::string name = freshName("Module");
  void SetUp() override {
    objc::addMethod(base, objc::sel("greet"), testing::answering("base greets"));
  }
};

TEST_F(RuntimeSubclass, IsMadeUnderTheTargetTextWithEveryProviderMethodAdded) {
  objc::Class* provider = ProviderBuilder(name + "_MRP")
                              .answer("greet", "module greets")
                              .answer("wave", "module waves")
                              .answer("load", "never")
                              .classAnswer("kind", "module kind")
                              .property("count", "Ti,N")
                              .build();

  // The new class takes the provider's name without its suffix, and the class passed in becomes
  // its superclass.
  objc::Class* made = objc::send<objc::Class*>(provider, "makeSubclassOf:", base);

  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made, objc::getClass(name));
  EXPECT_EQ(made->superclass(), base);
  // The mark belongs to the created class and is not true of the base it derives from.
  EXPECT_TRUE(isRuntimeSubclass(*made));
  EXPECT_FALSE(isRuntimeSubclass(*base));
  // Add-only with the empty prefix: greet is the module's own, nothing is exchanged.
  EXPECT_EQ(ask(objc::make(made).get(), "greet"), "module greets");
  // The module's greet overrides the inherited one as in an ordinary subclass, so the base is
  // unchanged.
  EXPECT_EQ(ask(objc::make(base).get(), "greet"), "base greets");
  EXPECT_EQ(objc::lookupMethod(made, objc::sel("MRP_greet")), nullptr);
  EXPECT_EQ(ask(objc::make(made).get(), "wave"), "module waves");
  EXPECT_EQ(ask(made, "kind"), "module kind");
  // load is left out here as well, so the provider's own load is not carried over to the subclass.
  EXPECT_EQ(objc::ownMethod(made, objc::sel("load")), nullptr);
  // Unlike addMethodsPassingTest, making a subclass also grafts the provider's properties.
  EXPECT_NE(objc::ownMethod(made, objc::sel("setCount:")), nullptr);
}

TEST_F(RuntimeSubclass, AnExistingNameIsRefusedSilently) {
  // Takes the name first, with a superclass other than base, so that the last check can tell which
  // class is registered under it.
  makeClass(objc::rootClass(), name);
  objc::Class* provider = ProviderBuilder(name + "_MRP").answer("wave", "module waves").build();

  ns::LogCapture log;
  // The null result is the sole sign of the refusal, so a caller has to check it.
  EXPECT_EQ(makeSubclassOf(*provider, base), nullptr);
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(objc::getClass(name)->superclass(), objc::rootClass());
}

TEST_F(RuntimeSubclass, ANameWithoutSuffixIsLogged) {
  // The fresh name has no "_", so there is no target text to name the subclass after.
  objc::Class* provider = ProviderBuilder(name).build();

  ns::LogCapture log;
  EXPECT_EQ(makeSubclassOf(*provider, base), nullptr);
  EXPECT_THAT(log.lines(),
              ElementsAre("Could not create subclass for " + name + " - it has no suffix"));
}

TEST_F(RuntimeSubclass, AnUnansweredSendIsReportedAsABaseCallFromTheSubclass) {
  // The provider adds no methods, so neither the subclass nor its base has anything to answer the
  // selector sent below.
  objc::Class* provider = ProviderBuilder(name + "_MRP").build();
  objc::Class* made = makeSubclassOf(*provider, base);
  ASSERT_NE(made, nullptr);

  ns::LogCapture log;
  // The send returns normally and leaves one log line. The line names the subclass, not the
  // selector, so it does not tell which call went unanswered.
  objc::send<void>(objc::make(made), "somethingNobodyAnswers");

  EXPECT_THAT(log.lines(),
              ElementsAre("You called super on a method for a swizzled SUBCLASS (" + name +
                          "), which will most likely not do what you expect!!!"));
}

}  // namespace
}  // namespace qv::core
