// Message sends: signatures and their encodings, refused sends, the explicit form, receivers,
// super sends and forwarding.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using ::testing::AllOf;
using testing::answering;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::makeClass;
using testing::uniqueName;

// The C++ type behind the test's classes. Its methods are written against this type, so a receiver
// must really be a Counter and not merely belong to a class that has the method.
struct Counter : Object {
  using Object::Object;
  long count = 0;
  std::string label;
  // Counts the method bodies that were entered, so a test can tell a refused send from one that
  // ran and happened to give zero.
  int runs = 0;
};

// A type the encodings have no letter for; a pointer to it is written as "^?".
struct Opaque {};

TEST(Encodings, FollowTheCxxTypesOfTheImplementation) {
  struct Case {
    const Imp* imp;
    std::string_view encoding;
  };
  // An encoding is the result's letter, then "@" for the receiver and ":" for the selector, then
  // one entry for each argument. Different C++ types may share a letter: the three text types all
  // give "*", and a raw pointer, a shared pointer and an Id reference all give "@". A send can
  // therefore pass any of them for another, whereas int and long stay apart.
  const Case cases[] = {
      {imp([](Object&, SEL) {}), "v@:"},
      {imp([](Object&, SEL, Id) -> char { return 'x'; }), "c@:@"},
      {imp([](Object&, SEL) { return true; }), "B@:"},
      {imp([](Object&, SEL, signed char) -> unsigned char { return 0; }), "C@:c"},
      {imp([](Object&, SEL, short, unsigned short) {}), "v@:sS"},
      {imp([](Object&, SEL, int, unsigned int) {}), "v@:iI"},
      {imp([](Object&, SEL, long, unsigned long) {}), "v@:lL"},
      {imp([](Object&, SEL, long long, unsigned long long) {}), "v@:qQ"},
      {imp([](Object&, SEL, float) { return 1.0; }), "d@:f"},
      {imp([](Object&, SEL, const char*, std::string_view) { return std::string(); }), "*@:**"},
      {imp([](Object&, SEL, Class*, SEL) {}), "v@:#:"},
      {imp([](Object&, SEL, void*, int*, Opaque*, int**) {}), "v@:^v^i^?^^i"},
      {imp([](Object&, SEL, Counter*, std::shared_ptr<Counter>, const Id&) { return Id(); }),
       "@@:@@@"},
      {imp([](Counter&, SEL) { return 1L; }), "l@:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.imp->typeEncoding(), c.encoding);
}

// A Counter class with typed methods, and a log capture.
class Sends : public ::testing::Test {
 protected:
  // Each method except the class-side one counts its run before doing anything else. ASSERT is
  // used because a method that failed to register would make the later tests fail for the wrong
  // reason.
  void SetUp() override {
    ASSERT_TRUE(addMethod(cls, sel("setCount:"), imp([](Counter& self, SEL, long count) {
                            ++self.runs;
                            self.count = count;
                          })));
    ASSERT_TRUE(addMethod(cls, sel("count"), imp([](Counter& self, SEL) {
                            ++self.runs;
                            return self.count;
                          })));
    ASSERT_TRUE(addMethod(cls, sel("setLabel:"), imp([](Counter& self, SEL, std::string label) {
                            ++self.runs;
                            self.label = std::move(label);
                          })));
    // Takes a Counter pointer, though its encoding only says "object". An object of another C++
    // type passes the signature check and arrives as nil, so the comparison is false.
    ASSERT_TRUE(addMethod(cls, sel("isSame:"), imp([](Counter& self, SEL, Counter* other) {
                            ++self.runs;
                            return other == &self;
                          })));
    // Added to the metaclass, so it is called on the class. It makes an instance of the class that
    // received the message and labels it through a nested send.
    ASSERT_TRUE(addMethod(cls->metaclass(), sel("named:"), imp([](Class& self, SEL, std::string n) {
                            Id made = make(&self);
                            send<void>(made, "setLabel:", n);
                            return made;
                          })));
    object = std::dynamic_pointer_cast<Counter>(make(cls));
    ASSERT_NE(object, nullptr);
  }

  // A fresh name for each test, because classes are never removed. The factory makes the instances
  // Counters, which the cast in SetUp depends on.
  Class* cls = defineClass({.name = uniqueName("Counter"), .factory = instanceFactory<Counter>()});
  std::shared_ptr<Counter> object;
  LogCapture log;
};

TEST_F(Sends, MatchingSendsRunTheMethod) {
  // The signature in the template argument makes 41, an int, travel as a long. Without it the
  // argument's own type would be used, giving "v@:i" against the stored "v@:l", and the send would
  // be refused.
  send<void(long)>(object, "setCount:", 41);
  EXPECT_EQ(send<long>(object, "count"), 41);
  send<void>(object, sel("setCount:"), 42L);
  EXPECT_EQ(send<long>(object.get(), "count"), 42);
  // A literal is accepted where the method takes std::string because both are encoded as "*"; the
  // text is converted on the way.
  send<void>(*object, "setLabel:", "literal");
  EXPECT_EQ(object->label, "literal");
  send<void>(object, "setLabel:", std::string("owned"));
  EXPECT_EQ(object->label, "owned");
  // A null C string arrives as empty text. Building a std::string straight from a null pointer is
  // undefined, so the conversion has to catch this case.
  send<void>(object, "setLabel:", static_cast<const char*>(nullptr));
  EXPECT_EQ(object->label, "");
  EXPECT_TRUE(send<bool>(object, "isSame:", object));
  EXPECT_FALSE(send<bool>(object, "isSame:", nullptr));
  EXPECT_FALSE(send<bool>(object, "isSame:", make(rootClass()))) << "a checked cast gives nil";

  auto named = send<std::shared_ptr<Counter>>(cls, "named:", "made");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->label, "made");
  // The root class makes a plain object. Both result types are encoded as "@", so the send is
  // accepted and the cast to Counter yields nil without a log line.
  EXPECT_EQ(send<std::shared_ptr<Counter>>(rootClass(), "alloc"), nullptr)
      << "a result of another C++ type gives nil";
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Sends, NilAnswersEverySendWithADefault) {
  // A nil receiver gives zero, empty text or nil according to the result type asked for. It is an
  // ordinary case and not a refusal, so nothing is logged, whether the nil is an Id, a typed
  // pointer or a bare nullptr.
  Id nil;
  EXPECT_EQ(send<long>(nil, "count"), 0);
  EXPECT_EQ(send<std::string>(static_cast<Object*>(nullptr), "description"), "");
  EXPECT_EQ(send<Id>(static_cast<Class*>(nullptr), "alloc"), nullptr);
  send<void>(nullptr, "setCount:", 3L);
  EXPECT_EQ(make(nullptr), nullptr);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Sends, MismatchedSignaturesAreRefusedWithOneLine) {
  struct Case {
    const char* what;
    // Sends without a result use the comma operator to return true; for them the proof is the log
    // line and the untouched counter below.
    std::function<bool(Counter&)> send;  // true when the result is value-initialised
    const char* selector;
    const char* stored;
    const char* requested;
  };
  const Case cases[] = {
      {"int for long", [](Counter& o) { return send<void>(o, "setCount:", 1), true; },
       "setCount:", "v@:l", "v@:i"},
      {"unsigned for signed", [](Counter& o) { return send<void>(o, "setCount:", 1UL), true; },
       "setCount:", "v@:l", "v@:L"},
      {"double for long", [](Counter& o) { return send<void>(o, "setCount:", 1.0), true; },
       "setCount:", "v@:l", "v@:d"},
      {"missing argument", [](Counter& o) { return send<void>(o, "setCount:"), true; },
       "setCount:", "v@:l", "v@:"},
      {"extra argument", [](Counter& o) { return send<long>(o, "count", 1L) == 0; }, "count",
       "l@:", "l@:l"},
      {"int result for long", [](Counter& o) { return send<int>(o, "count") == 0; }, "count",
       "l@:", "i@:"},
      {"text result for long", [](Counter& o) { return send<std::string>(o, "count").empty(); },
       "count", "l@:", "*@:"},
      {"object result for void", [](Counter& o) { return send<Id>(o, "setCount:", 5L) == nullptr; },
       "setCount:", "v@:l", "@@:l"},
      {"text for object", [](Counter& o) { return !send<bool>(o, "isSame:", "text"); },
       "isSame:", "B@:@", "B@:*"},
      {"int for object", [](Counter& o) { return !send<bool>(o, "isSame:", 0); }, "isSame:", "B@:@",
       "B@:i"},
      {"class for object", [](Counter& o) { return !send<bool>(o, "isSame:", o.cls()); },
       "isSame:", "B@:@", "B@:#"},
  };
  // A value other than zero makes the result checks meaningful: had a refused "count" run after
  // all, it would have returned 9 and not the default.
  object->count = 9;
  for (const Case& c : cases) {
    // Takes over the log for one round, so each case is held to exactly one line. The fixture's
    // own capture is back in place when the round ends.
    LogCapture lines;
    EXPECT_TRUE(c.send(*object)) << c.what;
    EXPECT_THAT(lines.lines(),
                ElementsAre(AllOf(HasSubstr("refused"),
                                  HasSubstr("-[" + cls->name() + " " + c.selector + "]"),
                                  HasSubstr(c.stored), HasSubstr(c.requested))))
        << c.what;
  }
  // The one counter is shared by all the cases, so a single method run in any of them would show
  // here.
  EXPECT_EQ(object->runs, 0) << "no refused send ran the method";
  EXPECT_EQ(object->count, 9);
}

TEST_F(Sends, AReceiverOfAnotherCxxTypeIsRefused) {
  Class* plain = makeClass(rootClass(), "NotACounter");
  // Reuses the Counter implementation on a class whose instances are not Counters. The signatures
  // agree, so the check of the receiver's C++ type is the only thing that can stop this send.
  ASSERT_TRUE(addMethod(plain, sel("count"), ownMethod(cls, sel("count"))->implementation()));
  EXPECT_EQ(send<long>(make(plain), "count"), 0);
  EXPECT_THAT(log.lines(), ElementsAre(AllOf(HasSubstr("refused -[" + plain->name() + " count]"),
                                             HasSubstr("C++ type"))));
}

TEST_F(Sends, ClassSideSendsAreLabelledAsSuch) {
  // The int 3 does not match the text that "named:" takes. The log writes "+" for a method sent to
  // a class and "-" for one sent to an instance.
  EXPECT_EQ(send<Id>(cls, "named:", 3), nullptr);
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("refused +[" + cls->name() + " named:]")));
}

TEST_F(Sends, SuperSendsStartAboveTheGivenClass) {
  Class* sub = makeClass(cls, "CounterSub");
  ASSERT_TRUE(addMethod(sub, sel("count"), imp([](Counter& self, SEL cmd) {
                          // The search begins at the class passed in, that class included. The
                          // receiver's class is sub, so its superclass is the fixture's class,
                          // whose method returns 5, and the sum is 105.
                          return 100 + sendSuper<long>(self, self.cls()->superclass(), cmd);
                        })));
  auto counter = std::dynamic_pointer_cast<Counter>(make(sub));
  counter->count = 5;
  EXPECT_EQ(send<long>(counter, "count"), 105);
  // Starting at the root skips both implementations of "count". None is found, so the answer is
  // the default and a line is logged.
  EXPECT_EQ(sendSuper<long>(counter, rootClass(), "count"), 0);
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("unrecognised selector")));
}

// A forwarder that records what reached it and answers a result of the type it is told.
class Forwarding : public ::testing::Test {
 protected:
  // What the forwarder saw, held through a shared pointer: the method that writes it belongs to a
  // class that outlives the fixture, so it must own its share of the record.
  struct Seen {
    std::vector<std::string> selectors;
    std::optional<int> firstArgument;
    std::string encoding;
  };

  void SetUp() override {
    auto seen = seen_;
    ASSERT_TRUE(addMethod(
        forwarder, sel("forwardInvocation:"), imp([seen](Object&, SEL, Invocation* invocation) {
          seen->selectors.push_back(invocation->selector().name());
          // Overwritten by every message, as is the encoding below, so both describe the latest
          // one; only the selectors add up.
          seen->firstArgument = invocation->argument<int>(0);
          seen->encoding = std::string(invocation->typeEncoding());
          if (invocation->selector() == sel("textPlease")) {
            invocation->setReturnValue("forwarded");
          } else if (invocation->argumentCount() > 0) {
            // The cast decides the type of the answer. For 21 it is 42 as a long, which suits a
            // sender asking for long and is refused for one asking for int.
            invocation->setReturnValue(static_cast<long>(*invocation->argument<int>(0)) * 2);
          }
        })));
  }

  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  Class* forwarder = makeClass(rootClass(), "Forwarder");
  Class* inherits = makeClass(forwarder, "ForwarderSub");
  LogCapture log;
};

TEST_F(Forwarding, AnUnimplementedSelectorReachesTheForwarder) {
  // The subclass has no methods of its own, so this also shows that the forwarder is found through
  // the superclass.
  EXPECT_EQ(send<long>(make(inherits), "doubled:", 21), 42);
  EXPECT_EQ(send<std::string>(make(forwarder), "textPlease"), "forwarded");
  EXPECT_THAT(seen_->selectors, ElementsAre("doubled:", "textPlease"));
  // This is the later message's encoding: the text result the sender asked for and no arguments.
  // It is built from the send, since no method with that selector exists to supply one.
  EXPECT_EQ(seen_->encoding, "*@:");
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Forwarding, AResultOfAnotherTypeIsRefused) {
  EXPECT_EQ(send<int>(make(forwarder), "doubled:", 21), 0);
  // The forwarder did run and saw the argument. Only its result was dropped, because a long was
  // set where the sender expects an int, so the sender gets zero.
  EXPECT_EQ(seen_->firstArgument, 21);
  EXPECT_THAT(log.lines(), ElementsAre(AllOf(HasSubstr("refused the result of forwarding"),
                                             HasSubstr("l"), HasSubstr("expects i"))));
}

TEST_F(Forwarding, WithoutAForwarderTheRootLogsTheSelector) {
  Class* plain = makeClass(rootClass(), "NoForwarder");
  EXPECT_EQ(send<long>(make(plain), "doubled:", 21), 0);
  // An unknown message to a class takes the same way out as one to an instance and is logged with
  // "+".
  EXPECT_EQ(send<Id>(plain, "classThing"), nullptr);
  EXPECT_TRUE(seen_->selectors.empty());
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr("-[" + plain->name() + " doubled:]: unrecognised selector"),
                          HasSubstr("+[" + plain->name() + " classThing]: unrecognised")));
}

}  // namespace
}  // namespace objc

namespace {

// A forwarded message handed on to another receiver keeps its arguments: it can be invoked again
// and read afterwards.
TEST(InvokeWithTarget, KeepsTheInvocationsOwnArguments) {
  using namespace objc;
  // Static, so that the method bodies can use it without capturing anything; the class that holds
  // them stays registered after the test returns.
  static std::vector<std::string> received;
  received.clear();
  Class* echo = defineClass({.name = "InvokeEcho", .setup = [](Class& cls) {
                               // Takes the text by value and moves it away. If the invocation lent
                               // out its own string instead of a copy, the second call would find
                               // it emptied.
                               addMethod(&cls, sel("say:"), imp([](Object&, SEL, std::string text) {
                                 received.push_back(std::move(text));
                               }));
                             }});
  static std::shared_ptr<Invocation> kept;
  Class* relay = defineClass(
      {.name = "InvokeRelay", .setup = [](Class& cls) {
         addMethod(&cls, sel("forwardInvocation:"), imp([](Object&, SEL, Invocation* invocation) {
           // Keeps an owning reference, since the raw pointer is not ours to hold after the method
           // returns. This lets the invocation be used again once the original send is over.
           kept = std::static_pointer_cast<Invocation>(invocation->self());
         }));
       }});
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(relay, nullptr);
  // Text on the heap changes hands when it is moved, so a lost argument would show as an empty
  // string in the checks below.
  send<void>(make(relay), "say:", std::string("a text long enough to live on the heap"));
  ASSERT_TRUE(kept);
  const Id target = make(echo);
  EXPECT_TRUE(kept->invokeWithTarget(*target));
  // The second call is the one that matters: it succeeds with the full text only if the first left
  // the stored argument alone.
  EXPECT_TRUE(kept->invokeWithTarget(*target));
  EXPECT_EQ(kept->argument<std::string>(0), "a text long enough to live on the heap");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], "a text long enough to live on the heap");
  // Releases the static reference here, so the invocation and its arguments do not live on until
  // the process exits.
  kept.reset();
}

}  // namespace
