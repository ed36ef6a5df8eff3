/*
 * Records which window is a sheet of which in one list shared by all the functions here.
 * beginSheet adds a record, endSheet takes it out and runs its handler, and the two look-ups scan
 * the list by window address. The records hold weak references, so being attached keeps neither
 * window alive.
 */
#include "platform/appkit/sheet.h"

#include <algorithm>
#include <vector>

#include "platform/appkit/window.h"

namespace ui {
namespace {

struct Attached {
  std::weak_ptr<Window> sheet;
  std::weak_ptr<Window> parent;
  SheetHandler handler;
};

std::vector<Attached>& attachments() {
  static std::vector<Attached> shown;
  return shown;
}

// Tells the controller of the sheet's content view that it appears or disappears.
void tellController(const Window& sheet, const char* selector) {
  const auto content = sheet.contentView();
  const objc::Id controller = content ? content->joinedController() : nullptr;
  if (controller && objc::respondsToSelector(controller.get(), objc::sel(selector)))
    objc::send<void>(controller, selector);
}

// Drops records whose sheet or parent has been destroyed; their handlers are discarded without
// being called.
void forgetGone() {
  std::erase_if(attachments(),
                [](const Attached& a) { return a.sheet.expired() || a.parent.expired(); });
}

}  // namespace

bool beginSheet(const std::shared_ptr<Window>& sheet, const std::shared_ptr<Window>& parent,
                SheetHandler handler) {
  if (!sheet || !parent || sheet == parent) return false;
  forgetGone();
  // A window can be the sheet of only one parent, but a window that is itself a sheet may still
  // carry another sheet.
  if (attachedSheet(*parent) || sheetParent(*sheet)) return false;
  attachments().push_back({sheet, parent, std::move(handler)});
  tellController(*sheet, "viewWillAppear");
  sheet->makeKeyAndOrderFront();
  return true;
}

void endSheet(const Window& sheet, long returnCode) {
  auto& shown = attachments();
  const auto found = std::find_if(shown.begin(), shown.end(), [&](const Attached& a) {
    return a.sheet.lock().get() == &sheet;
  });
  if (found == shown.end()) return;
  // The handler is moved out and the record erased before outside code runs. The handler can then
  // begin another sheet on the same parent, and a nested endSheet for this one finds nothing.
  SheetHandler handler = std::move(found->handler);
  shown.erase(found);
  tellController(sheet, "viewWillDisappear");
  if (handler) handler(returnCode);
}

std::shared_ptr<Window> attachedSheet(const Window& parent) {
  for (const auto& a : attachments()) {
    if (a.parent.lock().get() == &parent) return a.sheet.lock();
  }
  return nullptr;
}

std::shared_ptr<Window> sheetParent(const Window& sheet) {
  for (const auto& a : attachments()) {
    if (a.sheet.lock().get() == &sheet) return a.parent.lock();
  }
  return nullptr;
}

}  // namespace ui
