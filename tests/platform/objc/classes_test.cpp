// Classes and method lists: look-up through inheritance, adding, exchanging, caches, class pairs,
// instance types, teardown and properties.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using testing::answering;
using testing::ask;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::makeClass;
using testing::uniqueName;

// A small hierarchy: Base with two subclasses, Sub (with its own subclass SubSub) and Sibling.
class Hierarchy : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so each superclass must stand above the classes
  // made from it.
  Class* base = makeClass(rootClass(), "Base");
  Class* sub = makeClass(base, "Sub");
  Class* subSub = makeClass(sub, "SubSub");
  Class* sibling = makeClass(base, "Sibling");
  SEL greet = sel("greet");
  SEL kind = sel("kind");
};

TEST_F(Hierarchy, SendsFindInheritedMethodsOnBothSides) {
  // Instance methods are added to the class itself and class methods to its metaclass; the send
  // picks the side by its receiver.
  ASSERT_TRUE(addMethod(base, greet, answering("base greets")));
  ASSERT_TRUE(addMethod(base->metaclass(), kind, answering("base kind")));
  Id object = make(subSub);

  EXPECT_EQ(ask(object.get(), greet), "base greets");
  EXPECT_EQ(ask(subSub, kind), "base kind");
  // The look-up climbs from SubSub through Sub to Base and answers Base's own Method object, not a
  // copy. A change made to that Method is therefore seen by the subclasses too.
  EXPECT_EQ(lookupMethod(subSub, greet), ownMethod(base, greet));
  EXPECT_EQ(lookupMethod(subSub->metaclass(), kind), ownMethod(base->metaclass(), kind));
  // Unlike lookupMethod, ownMethod doesn't climb to the superclass.
  EXPECT_EQ(ownMethod(sub, greet), nullptr);
  // Each side keeps to its own list.
  EXPECT_EQ(lookupMethod(subSub, kind), nullptr);
  // The metaclass chain ends in the root class, not in Base, so an instance method of Base stays
  // out of reach for class objects.
  EXPECT_EQ(lookupMethod(subSub->metaclass(), greet), nullptr);
  EXPECT_TRUE(respondsToSelector(object.get(), greet));
  EXPECT_FALSE(respondsToSelector(object.get(), kind));
  EXPECT_TRUE(respondsToSelector(subSub, kind));
}

TEST_F(Hierarchy, RootMethodsAnswerForInstancesAndClasses) {
  Id object = make(sub);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(send<Class*>(object, "class"), sub);
  EXPECT_EQ(send<Class*>(sub, "class"), sub);
  EXPECT_TRUE(send<bool>(object, "isKindOfClass:", base));
  EXPECT_FALSE(send<bool>(object, "isKindOfClass:", sibling));
  // A class object is an instance of its metaclass, and Sub's metaclass inherits from Base's, so
  // the question is asked with a metaclass.
  EXPECT_TRUE(send<bool>(sub, "isKindOfClass:", base->metaclass()));
  EXPECT_TRUE(send<bool>(object, "respondsToSelector:", sel("init")));
  EXPECT_FALSE(send<bool>(object, "respondsToSelector:", sel("noSuchThing")));
  EXPECT_THAT(send<std::string>(object, "description"), HasSubstr("<" + sub->name() + ": 0x"));
  EXPECT_EQ(send<std::string>(sub, "description"), sub->name());
  EXPECT_EQ(sub->superclass(), base);
  EXPECT_EQ(sub->metaclass()->superclass(), base->metaclass());
  // This link closes the chain: a class-side look-up that passes the root's metaclass goes on to
  // the root's instance methods.
  EXPECT_EQ(rootClass()->metaclass()->superclass(), rootClass());
  EXPECT_EQ(className(object.get()), sub->name());
}

TEST_F(Hierarchy, AddingNeverReplacesAnOwnMethod) {
  const Imp* first = answering("first");
  ASSERT_TRUE(addMethod(base, greet, first));
  EXPECT_FALSE(addMethod(base, greet, answering("second")));

  EXPECT_EQ(ownMethod(base, greet)->implementation(), first);
  EXPECT_EQ(ask(make(base).get(), greet), "first");
  // The refused add must leave no second entry behind, even one that look-ups would pass over.
  ASSERT_EQ(methodList(base).size(), 1u);
  EXPECT_EQ(methodList(base).front()->name(), greet);
}

TEST_F(Hierarchy, AnInheritedMethodIsOverriddenForTheClassAndItsSubclassesOnly) {
  ASSERT_TRUE(addMethod(base, greet, answering("base")));
  Id subObject = make(sub), subSubObject = make(subSub), siblingObject = make(sibling),
     baseObject = make(base);
  // Warm every cache with the inherited method first.
  for (const Id& object : {subObject, subSubObject, siblingObject, baseObject}) {
    ASSERT_EQ(ask(object.get(), greet), "base");
  }

  // Sub and SubSub have both cached Base's method by now, so the add must invalidate the entries
  // of the class and of its subclasses too.
  ASSERT_TRUE(addMethod(sub, greet, answering("sub")));

  EXPECT_EQ(ask(subObject.get(), greet), "sub");
  EXPECT_EQ(ask(subSubObject.get(), greet), "sub");
  EXPECT_EQ(ask(siblingObject.get(), greet), "base");
  EXPECT_EQ(ask(baseObject.get(), greet), "base");
}

TEST_F(Hierarchy, ExchangeSwapsImplementationsAndTheirEncodings) {
  SEL count = sel("count");
  ASSERT_TRUE(addMethod(base, greet, answering("hello")));
  ASSERT_TRUE(addMethod(base, count, imp([](Object&, SEL) { return 7L; })));
  Method* greetMethod = ownMethod(base, greet);
  Method* countMethod = ownMethod(base, count);
  Id object = make(sub);
  ASSERT_EQ(ask(object.get(), greet), "hello");

  // The type encoding travels with the implementation. After the swap, greet returns a long and
  // has to be sent as send<long>, while count answers the string.
  exchangeImplementations(greetMethod, countMethod);
  EXPECT_EQ(send<long>(object, greet), 7);
  EXPECT_EQ(ask(object.get(), count), "hello");
  EXPECT_EQ(greetMethod->typeEncoding(), "l@:");
  EXPECT_EQ(countMethod->typeEncoding(), "*@:");

  // A second exchange of the same pair restores the starting state.
  exchangeImplementations(greetMethod, countMethod);
  EXPECT_EQ(ask(object.get(), greet), "hello");
}

TEST_F(Hierarchy, CachedLookupsSeeChangesMadeOnASuperclass) {
  SEL late = sel("lateMethod");
  ASSERT_TRUE(addMethod(base, greet, answering("old")));
  Id object = make(subSub);
  // One send below is meant to find no method, so the log is captured around it.
  LogCapture log;
  ASSERT_EQ(ask(object.get(), greet), "old");
  // A miss answers an empty string and is remembered, so the later add on Base has to clear misses
  // as well as hits.
  ASSERT_EQ(ask(object.get(), late), "");  // cached as missing

  ASSERT_TRUE(addMethod(base, late, answering("late")));
  EXPECT_EQ(ask(object.get(), late), "late");

  const Imp* previous = setImplementation(ownMethod(base, greet), answering("new"));
  EXPECT_EQ(ask(object.get(), greet), "new");
  // setImplementation answers the implementation it replaced. Here that is the "new" one, while
  // the saved "old" one goes back in.
  EXPECT_EQ(setImplementation(ownMethod(base, greet), previous)->typeEncoding(), "*@:");
  EXPECT_EQ(ask(object.get(), greet), "old");

  exchangeImplementations(ownMethod(base, greet), ownMethod(base, late));
  EXPECT_EQ(ask(object.get(), greet), "late");
}

TEST_F(Hierarchy, AnInstanceMethodAddedToTheRootReachesClassObjects) {
  // The root class is shared with the other tests and keeps the method, so the selector's name
  // must be unique.
  SEL selector = sel(uniqueName("rootInstanceMethod"));
  LogCapture log;
  ASSERT_EQ(ask(subSub, selector), "");  // cached as missing on the metaclass
  ASSERT_TRUE(addMethod(rootClass(), selector, answering("from the root")));
  EXPECT_EQ(ask(subSub, selector), "from the root");
}

// A class pair goes through two steps, allocate and register. The name is taken from the first
// step on, but getClass finds the class only after the second.
TEST(ClassPairs, ANameCanBeMadeOnce) {
  const std::string name = uniqueName("Pair");
  Class* cls = allocateClassPair(rootClass(), name);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(getClass(name), nullptr) << "not findable before it is registered";
  EXPECT_EQ(allocateClassPair(rootClass(), name), nullptr) << "refused while only allocated";

  ASSERT_TRUE(registerClassPair(cls));
  EXPECT_EQ(getClass(name), cls);
  EXPECT_FALSE(registerClassPair(cls));
  EXPECT_EQ(allocateClassPair(rootClass(), name), nullptr) << "refused once registered";
  EXPECT_EQ(allocateClassPair(rootClass(), "NSObject"), nullptr);
  EXPECT_EQ(allocateClassPair(cls->metaclass(), uniqueName("OnAMetaclass")), nullptr);
  EXPECT_EQ(allocateClassPair(nullptr, uniqueName("NoSuperclass")), nullptr);
  EXPECT_EQ(allocateClassPair(rootClass(), ""), nullptr);
  EXPECT_EQ(getClass("NSObject"), rootClass());
  // defineClass obeys the same rule and answers null for a name in use.
  EXPECT_EQ(defineClass({.name = name}), nullptr);
}

struct Mailbox : Object {
  using Object::Object;
  int unread = 3;
};

struct SmartMailbox : Mailbox {
  using Mailbox::Mailbox;
  std::string rule = "flagged";
};

// A class without a factory of its own uses the one of its nearest ancestor that has one.
// RuntimeMailbox2 has none and neither has RuntimeMailbox, so the search ends at Mailbox;
// RuntimeSmart stops at SmartMailbox.
TEST(InstanceTypes, AllocMakesTheTypeOfTheNearestBackedAncestor) {
  Class* mailbox =
      defineClass({.name = uniqueName("Mailbox"), .factory = instanceFactory<Mailbox>()});
  ASSERT_NE(mailbox, nullptr);
  Class* smart = defineClass({.name = uniqueName("SmartMailbox"),
                              .superclass = mailbox->name(),
                              .factory = instanceFactory<SmartMailbox>()});
  ASSERT_NE(smart, nullptr);
  Class* runtimeSub = makeClass(mailbox, "RuntimeMailbox");
  Class* runtimeSubSub = makeClass(runtimeSub, "RuntimeMailbox2");
  Class* runtimeSmart = makeClass(smart, "RuntimeSmart");

  struct Case {
    Class* cls;
    const std::type_info& type;
  };
  for (const Case& c : {Case{mailbox, typeid(Mailbox)}, Case{runtimeSub, typeid(Mailbox)},
                        Case{runtimeSubSub, typeid(Mailbox)}, Case{smart, typeid(SmartMailbox)},
                        Case{runtimeSmart, typeid(SmartMailbox)}}) {
    Id object = send<Id>(c.cls, "alloc");
    ASSERT_NE(object, nullptr) << c.cls->name();
    // The C++ type comes from the ancestor's factory, yet cls() must still name the class that
    // alloc was sent to.
    EXPECT_EQ(typeid(*object), c.type) << c.cls->name();
    EXPECT_EQ(object->cls(), c.cls);
  }
  // A factory set on a class that already has runtime subclasses reaches them too.
  Class* late = allocateClassPair(rootClass(), uniqueName("LateMailbox"));
  // The subclass is allocated before its superclass gets a factory, so it can't depend on a
  // factory noted when it was made.
  Class* lateSub = allocateClassPair(late, uniqueName("LateSub"));
  // The factory must be set before registration; the last check of this test shows a registered
  // class refusing one.
  ASSERT_TRUE(setInstanceFactory(late, instanceFactory<Mailbox>()));
  registerClassPair(late);
  registerClassPair(lateSub);
  Id lateObject = make(lateSub);
  EXPECT_EQ(typeid(*lateObject), typeid(Mailbox));

  Id plain = make(makeClass(rootClass(), "Plain"));
  EXPECT_EQ(typeid(*plain), typeid(Object));
  // The default of 3 shows that a real Mailbox was constructed behind a class that was made at run
  // time.
  EXPECT_EQ(send<std::shared_ptr<Mailbox>>(runtimeSub, "alloc")->unread, 3);
  EXPECT_FALSE(setInstanceFactory(mailbox, instanceFactory<SmartMailbox>()))
      << "the C++ type is fixed once the class is registered";
}

// A class whose dealloc counts its calls, checks that its attachment is still there, and ends in
// the superclass's dealloc as a grafted teardown would.
class Teardown : public ::testing::Test {
 protected:
  void SetUp() override {
    // The method outlives the test along with its class, so it shares ownership of the counters
    // instead of pointing into the fixture.
    auto calls = calls_;
    ASSERT_TRUE(addMethod(cls, sel("dealloc"), imp([calls](Object& self, SEL cmd) {
                            ++calls->count;
                            calls->sawAttachment = associatedObject(self, &kKey) != nullptr;
                            // The superclass is taken from the object's own class, so this body
                            // fits only direct instances of cls. For a subclass that inherited it,
                            // the call would land here again; the subclasses below therefore bring
                            // their own dealloc.
                            sendSuper<void>(self, self.cls()->superclass(), cmd);
                          })));
  }

  struct Calls {
    int count = 0;
    bool sawAttachment = false;
  };
  static constexpr char kKey = 0;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  Class* cls = makeClass(rootClass(), "Teardown");
};

TEST_F(Teardown, DeallocIsSentOnceWhenTheLastReferenceGoes) {
  Id attached = make(rootClass());
  WeakId attachedWatch = attached;
  Id object = make(cls);
  // The reference is moved in, which leaves the association as the only holder and lets the watch
  // show when it is dropped.
  ASSERT_TRUE(setAssociatedObject(*object, &kKey, std::move(attached), {}));
  Id second = object;
  object.reset();
  EXPECT_EQ(calls_->count, 0);
  second.reset();
  EXPECT_EQ(calls_->count, 1);
  // Attachments are dropped by the root's dealloc, so an override that runs before it can still
  // read them.
  EXPECT_TRUE(calls_->sawAttachment);
  EXPECT_TRUE(attachedWatch.expired()) << "the root's dealloc drops attached objects";
}

TEST_F(Teardown, ATeardownThatSkipsTheRootIsLoggedAndStillFreed) {
  Class* careless = makeClass(cls, "Careless");
  ASSERT_TRUE(addMethod(careless, sel("dealloc"), imp([](Object&, SEL) {})));
  LogCapture log;
  Id attached = make(rootClass());
  WeakId attachedWatch = attached;
  {
    // The inner scope ends the object's life before the log is checked.
    Id object = make(careless);
    setAssociatedObject(*object, &kKey, std::move(attached), {});
  }
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("did not reach the root class's dealloc")));
  EXPECT_TRUE(attachedWatch.expired());
  // Careless never calls its superclass, so the counting dealloc of cls doesn't run, but the
  // attachment is released all the same.
  EXPECT_EQ(calls_->count, 0);
}

TEST_F(Teardown, ASecondRootDeallocIsIgnored) {
  Class* twice = makeClass(cls, "Twice");
  ASSERT_TRUE(addMethod(twice, sel("dealloc"), imp([](Object& self, SEL cmd) {
                          // Both calls start at the root and pass over the counting dealloc of
                          // cls. The first does the teardown and the second is only logged.
                          sendSuper<void>(self, rootClass(), cmd);
                          sendSuper<void>(self, rootClass(), cmd);
                        })));
  LogCapture log;
  make(twice).reset();
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("the root's dealloc already ran")));
}

TEST_F(Teardown, DeallocSentToALiveObjectIsIgnored) {
  Id object = make(rootClass());
  LogCapture log;
  send<void>(object, "dealloc");
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("not being torn down")));
  // The object still answers after the ignored dealloc, so it wasn't torn down.
  EXPECT_EQ(send<Class*>(object, "class"), rootClass());
}

TEST(Properties, AreListedInDeclarationOrderWithTheirAttributes) {
  Class* cls = makeClass(rootClass(), "WithProperties");
  Class* sub = makeClass(cls, "WithProperties");
  ASSERT_TRUE(addProperty(cls, "contact", "T@,&,N,V_contact"));
  ASSERT_TRUE(addProperty(cls, "flagged", "TB,N,V_flagged"));
  ASSERT_TRUE(addProperty(cls, "title", "T@,C,R,Gheading"));
  // The name alone decides what is a duplicate. The different attributes are refused and the list
  // below still shows the first ones.
  EXPECT_FALSE(addProperty(cls, "flagged", "Tc"));

  EXPECT_THAT(propertyList(cls), ElementsAre(Property{"contact", "T@,&,N,V_contact"},
                                             Property{"flagged", "TB,N,V_flagged"},
                                             Property{"title", "T@,C,R,Gheading"}));
  EXPECT_EQ(findProperty(cls, "title")->attributes, "T@,C,R,Gheading");
  EXPECT_FALSE(findProperty(cls, "missing").has_value());
  EXPECT_TRUE(propertyList(sub).empty()) << "a class lists only its own properties";
}

}  // namespace
}  // namespace objc
