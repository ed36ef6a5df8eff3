#pragma once

// Sheets: a window shown attached to another. beginSheet shows the sheet on its parent (a parent
// holds one sheet at a time); endSheet hands the return code to the handler given at the start,
// once, and detaches the sheet, which stays visible until it is ordered out, as on the platform.
// The view controller of the sheet's content view (the one joined after it in the responder
// chain) is sent viewWillAppear as the sheet begins and viewWillDisappear as it ends, when it
// answers them. Main thread only.

#include <functional>
#include <memory>

namespace ui {

class Window;

using SheetHandler = std::function<void(long returnCode)>;

// False, and nothing changes, when the parent already shows a sheet or either window is null.
bool beginSheet(const std::shared_ptr<Window>& sheet, const std::shared_ptr<Window>& parent,
                SheetHandler handler = {});
// Nothing for a window that is no sheet.
void endSheet(const Window& sheet, long returnCode = 0);

std::shared_ptr<Window> attachedSheet(const Window& parent);
std::shared_ptr<Window> sheetParent(const Window& sheet);

}  // namespace ui
