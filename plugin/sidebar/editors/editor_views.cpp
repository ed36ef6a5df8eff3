/*
 * Builds in code the view parts that the editors' interface definitions put together. Each
 * function makes its views with fixed frames, adds them to their parent and connects them to the
 * builder's owner by outlet name. editorRoot has to come first, since the others add to a root
 * view, and addButtonsAndBusyView last, so that the busy view lies over the sections.
 */
#include "plugin/sidebar/editors/editor_views.h"

#include "platform/appkit/control.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/text_view.h"
#include "plugin/sidebar/editors/busy_view.h"
#include "plugin/sidebar/view_accepts_responder.h"

namespace qv::sidebar {

std::shared_ptr<ui::View> editorRoot(ui::InterfaceBuilder& builder) {
  const auto root =
      ui::makeView<ui::View>(kViewAcceptsResponderClass, {0, 0, kEditorWidth, kEditorHeight});
  builder.setTopLevel(root);
  builder.connect("view", root);
  return root;
}

void addDescriptionSection(ui::InterfaceBuilder& builder, ui::View& root, double y) {
  // The body takes 8 to 140 and the title field 148 to 172, which leaves 8 between them and 8 at
  // the top of the 180.
  const auto section = ui::View::make({0, y, kEditorWidth, 180});
  section->setIdentifier("descriptionSectionView");
  const auto field = ui::TextField::make("", {8, 148, kEditorWidth - 16, 24});
  field->setIdentifier("descriptionField");
  const auto body = ui::TextView::make({8, 8, kEditorWidth - 16, 132});
  body->setIdentifier("notesView");
  section->addSubview(field);
  section->addSubview(body);
  root.addSubview(section);
  builder.connect("descriptionSectionView", section);
  builder.connect("descriptionField", field);
  builder.connect("notesView", body);
}

std::shared_ptr<ui::View> addMenuSection(ui::InterfaceBuilder& builder, ui::View& root, double y) {
  const auto section = ui::View::make({0, y, kEditorWidth, 60});
  section->setIdentifier("menuSectionView");
  // Both popups target the builder's owner directly, so a choice reaches the editor without a
  // search along the responder chain.
  const auto action = ui::PopUpButton::make({8, 32, kEditorWidth - 16, 24},
                                            objc::sel("changeAction:"), builder.owner());
  action->setIdentifier("actionPopup");
  const auto user = ui::PopUpButton::make({8, 4, kEditorWidth - 16, 24},
                                          objc::sel("elementChanged:"), builder.owner());
  user->setIdentifier("userPopup");
  section->addSubview(action);
  section->addSubview(user);
  root.addSubview(section);
  builder.connect("menuSectionView", section);
  builder.connect("actionPopup", action);
  builder.connect("userPopup", user);
  return section;
}

void addButtonsAndBusyView(ui::InterfaceBuilder& builder, ui::View& root) {
  // A null target leaves it to the responder chain to find the receiver. The two buttons fill the
  // width: 8 + 124 + 8 + 124 + 8 = 272.
  const auto cancel = ui::Button::make("Cancel", objc::sel("goBack:"), nullptr, {8, 8, 124, 28});
  cancel->setIdentifier("cancelButton");
  const auto add = ui::Button::make("Add to Infusionsoft", objc::sel("addAndWaitforUpdate:"),
                                    nullptr, {140, 8, 124, 28});
  add->setIdentifier("addButton");
  // Starts at 40, just above the buttons, which end at 36.
  const auto error = ui::TextField::label("", {8, 40, kEditorWidth - 16, 36});
  error->setIdentifier("saveErrorField");
  root.addSubview(cancel);
  root.addSubview(add);
  root.addSubview(error);
  builder.connect("saveErrorField", error);
  const auto busy = BusyView::make({0, 0, kEditorWidth, kEditorHeight});
  busy->setIdentifier("busyView");
  busy->setHidden(true);
  // Added after its siblings because later subviews are drawn above earlier ones.
  root.addSubview(busy);
  builder.connect("cancelButton", cancel);
  builder.connect("addButton", add);
  builder.connect("busyView", busy);
}

}  // namespace qv::sidebar
