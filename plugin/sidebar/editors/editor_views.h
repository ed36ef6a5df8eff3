#pragma once

// The parts the editors' interface definitions share: the description section (title field and
// body), the section with the action and user popups, the Cancel and Add buttons and the busy
// overlay over the whole pane. Each part is connected to the owner under its outlet name.

#include <memory>

#include "platform/appkit/interface.h"
#include "platform/appkit/view.h"

namespace qv::sidebar {

inline constexpr double kEditorWidth = 272;
inline constexpr double kEditorHeight = 536;

// The pane's root view (it takes first responder), connected as "view".
std::shared_ptr<ui::View> editorRoot(ui::InterfaceBuilder& builder);
// The description section at the y given, 180 high.
void addDescriptionSection(ui::InterfaceBuilder& builder, ui::View& root, double y);
// The popup section at the y given, 60 high; returns it so a caller can add to it.
std::shared_ptr<ui::View> addMenuSection(ui::InterfaceBuilder& builder, ui::View& root, double y);
// Cancel (goBack:) and Add (addAndWaitforUpdate:) at the bottom, both sent along the responder
// chain, then the busy view over everything, hidden.
void addButtonsAndBusyView(ui::InterfaceBuilder& builder, ui::View& root);

}  // namespace qv::sidebar
