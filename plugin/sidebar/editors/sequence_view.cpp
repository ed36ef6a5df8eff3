// The interface of the sequence editor: the campaign menu and the details link at the top, the
// name, status and action controls of an existing sequence, the steps table (a name column and an
// action column) in its container, then the editors' Cancel and Add and the busy view. Add starts
// the chosen campaign (addSequence:).

#include "platform/appkit/control.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/table_view.h"
#include "plugin/sidebar/editors/editor_views.h"
#include "plugin/sidebar/editors/sequence_controller.h"

namespace qv::sidebar {
namespace {

// The steps container spans 84 to 404, which leaves 8 points below the details link at 412 and
// keeps the strip under 84 free of steps.
constexpr double kStepsBottom = 84;
constexpr double kActionColumnWidth = 24;

// Builds both layouts at once, with the builder's owner as the target of the controls. Identifiers
// name the views, while connect fills the owner's outlets.
void buildSequenceView(ui::InterfaceBuilder& builder) {
  const auto root = editorRoot(builder);
  root->setIdentifier("SequenceEditor");
  const objc::Id& owner = builder.owner();

  // The menu covers 500 to 524, inside the 440 to 532 taken by editingView below. The two belong
  // to different layouts and would overlap if both were visible.
  const auto menu =
      ui::PopUpButton::make({8, 500, kEditorWidth - 16, 24}, objc::sel("chooseSequence:"), owner);
  menu->setIdentifier("sequenceMenu");
  root->addSubview(menu);
  builder.connect("sequenceMenu", menu);

  // The frames of the four children are relative to this view: the status label at 38 sits at 440
  // + 38 = 478 in the root. Hiding this one view hides all four.
  const auto editing = ui::View::make({0, 440, kEditorWidth, 92});
  editing->setIdentifier("editingView");
  const auto name = ui::TextField::label("", {8, 64, kEditorWidth - 16, 22});
  name->setIdentifier("sequenceNameField");
  const auto status = ui::TextField::label("", {8, 38, kEditorWidth - 16, 22});
  status->setIdentifier("sequenceStatusField");
  const auto pause =
      ui::Button::make("Pause", objc::sel("pauseRestartSequence:"), owner, {8, 4, 124, 28});
  pause->setIdentifier("pauseRestartButton");
  const auto remove =
      ui::Button::make("Remove", objc::sel("removeSequence:"), owner, {140, 4, 124, 28});
  remove->setIdentifier("removeButton");
  // The pointers are converted to one type because a braced list in a range for needs elements of
  // the same type.
  for (const auto& view : {std::shared_ptr<ui::View>(name), std::shared_ptr<ui::View>(status),
                           std::shared_ptr<ui::View>(pause), std::shared_ptr<ui::View>(remove)}) {
    editing->addSubview(view);
  }
  root->addSubview(editing);
  builder.connect("editingView", editing);
  builder.connect("sequenceNameField", name);
  builder.connect("sequenceStatusField", status);
  builder.connect("pauseRestartButton", pause);
  builder.connect("removeButton", remove);

  const auto details = ui::Button::make("", objc::sel("showSequenceDetails:"), owner,
                                        {8, 412, kEditorWidth - 16, 20});
  details->setIdentifier("detailsButton");
  root->addSubview(details);
  builder.connect("detailsButton", details);

  const auto container = ui::View::make({0, kStepsBottom, kEditorWidth, 320});
  container->setIdentifier("stepsContainer");
  const auto table = ui::TableView::make({0, 0, kEditorWidth, 320});
  table->setIdentifier("stepsTableView");
  // The name column has to be added before the action column, since the order of adding is the
  // order on screen.
  table->addTableColumn(ui::TableColumn::make("StepName", "Steps"));
  auto action = ui::TableColumn::make("StepAction", "");
  action->setWidth(kActionColumnWidth);
  table->addTableColumn(action);
  container->addSubview(table);
  root->addSubview(container);
  builder.connect("stepsContainer", container);
  builder.connect("stepsTableView", table);

  addButtonsAndBusyView(builder, *root);
  // Has to follow addButtonsAndBusyView, which supplies the shared Add button. The button is found
  // by its outlet name and then given this editor's title, action and target, so a click goes to
  // addSequence: instead of the shared action.
  for (const auto& [outlet, object] : builder.outlets()) {
    if (outlet != "addButton") continue;
    if (const auto add = ui::as<ui::Button>(object)) {
      add->setTitle("Start Sequence");
      add->setAction(objc::sel("addSequence:"));
      add->setTarget(owner);
    }
  }
}

// Ties the interface name to its builder. editSequence passes the same constant as the nib name
// when the editor is made.
const ui::InterfaceRegistrar kSequenceInterfaceRegistrar{kSequenceInterface, &buildSequenceView};

}  // namespace
}  // namespace qv::sidebar
