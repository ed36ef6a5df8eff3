/*
 * Keeps one process-wide text behind a clear-then-write rule: clearContents opens the board for a
 * single setString, which closes it again. The runtime methods forward to the same C++ object, so
 * both ways of calling see the same state.
 */
#include "platform/appkit/pasteboard.h"

#include "platform/appkit/object_factory.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addPasteboardMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("generalPasteboard"),
                  objc::imp([](objc::Class&, SEL) -> Id { return Pasteboard::general(); }));
  objc::addMethod(&cls, objc::sel("clearContents"),
                  objc::imp([](Pasteboard& self, SEL) { return self.clearContents(); }));
  objc::addMethod(&cls, objc::sel("setString:forType:"),
                  objc::imp([](Pasteboard& self, SEL, std::string text, std::string) {
                    return self.setString(std::move(text));
                  }));
  objc::addMethod(&cls, objc::sel("stringForType:"),
                  objc::imp([](Pasteboard& self, SEL, std::string) -> Id {
                    // An empty board answers nil, while a board holding an empty string still
                    // answers a string object.
                    if (!self.string()) return nullptr;
                    return ns::ValueObject::make(ns::Value(*self.string()));
                  }));
}

const objc::ClassRegistrar kPasteboardRegistrar{{.name = kPasteboardClass,
                                                 .factory = objc::instanceFactory<Pasteboard>(),
                                                 .setup = &addPasteboardMethods}};

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
  static const std::shared_ptr<Pasteboard> board = makeObject<Pasteboard>(kPasteboardClass);
  return board;
}

long Pasteboard::clearContents() {
  text_.reset();
  cleared_ = true;
  // Only clearing moves the count: on a fresh board clear, set, clear gives 1, 1, 2.
  return ++changeCount_;
}

bool Pasteboard::setString(std::string text) {
  // A new board starts out uncleared, so even the first text needs a clearContents before it.
  if (!cleared_) return false;
  text_ = std::move(text);
  cleared_ = false;
  return true;
}

}  // namespace ui
