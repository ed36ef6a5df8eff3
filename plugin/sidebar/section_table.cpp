/*
 * Registers the three runtime classes of the section tables and binds their selectors to C++
 * handlers. Each registrar pairs a class name and superclass with a factory for the C++ object and
 * a setup function that adds the methods. A table that is initialised from a coder replaces its
 * columns' header cells with cells of the second class, found by name, and later header actions
 * and targets go to those cells. The drawing selectors of both cell classes end in drawHeaderCell
 * or drawImageTextCell, and the latter comes back here by message for an icon it hasn't kept yet.
 */
#include "plugin/sidebar/section_table.h"

#include "platform/appkit/table_view.h"
#include "plugin/core/os_version.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

void addTableMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("initWithCoder:"), objc::imp([](ui::TableView& self, SEL, Id) -> Id {
        const auto header = self.headerView();
        // Only the height changes; the header keeps its origin and width.
        header->setFrame(
            {header->frame().origin, {header->frame().size.width, kSectionHeaderHeight}});
        for (const auto& column : self.tableColumns()) {
          const auto old = column->headerCell();
          // Only the title is carried over, and a column without a header cell gets an empty one.
          // The old cell's action and target are dropped with it, so setHeaderAction: and
          // setHeaderTarget: have to be sent after this initialiser.
          column->setHeaderCell(
              ui::Cell::textCell(old ? old->stringValue() : std::string(), kHeaderCellClass));
        }
        return self.self();
      }));
  objc::addMethod(&cls, objc::sel("setHeaderAction:"),
                  objc::imp([](ui::TableView& self, SEL, SEL action) {
                    // The action is set on the cells present now and isn't stored in the table, so
                    // a column added later, or a header cell replaced later, needs the message
                    // again.
                    for (const auto& column : self.tableColumns())
                      if (column->headerCell()) column->headerCell()->setAction(action);
                  }));
  objc::addMethod(&cls, objc::sel("setHeaderTarget:"),
                  objc::imp([](ui::TableView& self, SEL, Id target) {
                    // As with the action, the target reaches just the current header cells. The
                    // two are set independently, so either may come first.
                    for (const auto& column : self.tableColumns())
                      if (column->headerCell()) column->headerCell()->setTarget(target);
                  }));
}

// The three drawing selectors differ in argument order and in where the highlight comes from, and
// all meet in drawHeaderCell. The view argument is unused, since the drawing goes to the current
// graphics context.
void addHeaderCellMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("showNavigationArrow"),
                  objc::imp([](HeaderCell& self, SEL) { return self.showNavigationArrow(); }));
  objc::addMethod(
      &cls, objc::sel("setShowNavigationArrow:"),
      objc::imp([](HeaderCell& self, SEL, bool arrow) { self.setShowNavigationArrow(arrow); }));
  objc::addMethod(&cls, objc::sel("drawWithFrame:highlighted:inView:"),
                  objc::imp([](HeaderCell& self, SEL, const ui::Rect* frame, bool highlighted, Id) {
                    // The frame arrives by pointer, and a null one draws nothing.
                    if (frame != nullptr) drawHeaderCell(self, *frame, highlighted);
                  }));
  objc::addMethod(&cls, objc::sel("drawWithFrame:inView:"),
                  objc::imp([](HeaderCell& self, SEL, const ui::Rect* frame, Id) {
                    // This form carries no highlight flag, so it draws the plain state.
                    if (frame != nullptr) drawHeaderCell(self, *frame, false);
                  }));
  objc::addMethod(&cls, objc::sel("highlight:withFrame:inView:"),
                  objc::imp([](HeaderCell& self, SEL, bool highlighted, const ui::Rect* frame, Id) {
                    if (frame != nullptr) drawHeaderCell(self, *frame, highlighted);
                  }));
}

void addImageTextCellMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("coreImageForName:inView:"),
                  objc::imp([](ui::Cell&, SEL, std::string name, Id view) -> Id {
                    // drawImageTextCell sends this selector when it has no entry for a row's type.
                    // The release is read here for each load and passed on, so loadRowIcon decides
                    // about flipping from its arguments alone.
                    return loadRowIcon(name, view, core::MRPOSVersion());
                  }));
  // The highlight flag is dropped in this class's handlers, but the view is passed on because an
  // icon's orientation can depend on it.
  objc::addMethod(&cls, objc::sel("drawWithFrame:highlighted:inView:"),
                  objc::imp([](ui::Cell& self, SEL, const ui::Rect* frame, bool, Id view) {
                    if (frame != nullptr) drawImageTextCell(self, *frame, view);
                  }));
  objc::addMethod(&cls, objc::sel("drawWithFrame:inView:"),
                  objc::imp([](ui::Cell& self, SEL, const ui::Rect* frame, Id view) {
                    if (frame != nullptr) drawImageTextCell(self, *frame, view);
                  }));
  objc::addMethod(&cls, objc::sel("highlight:withFrame:inView:"),
                  objc::imp([](ui::Cell& self, SEL, bool, const ui::Rect* frame, Id view) {
                    if (frame != nullptr) drawImageTextCell(self, *frame, view);
                  }));
}

const objc::ClassRegistrar kTableRegistrar{{.name = kInheritableTableViewClass,
                                            .superclass = ui::kTableViewClass,
                                            .factory = objc::instanceFactory<ui::TableView>(),
                                            .setup = &addTableMethods}};
// The factory must build the type that the handlers take as `self`: HeaderCell here, for its arrow
// flag, while the image-text cell adds no state and gets by with a plain ui::Cell.
const objc::ClassRegistrar kHeaderCellRegistrar{{.name = kHeaderCellClass,
                                                 .superclass = ui::kTableHeaderCellClass,
                                                 .factory = objc::instanceFactory<HeaderCell>(),
                                                 .setup = &addHeaderCellMethods}};
const objc::ClassRegistrar kImageTextCellRegistrar{{.name = kImageTextCellClass,
                                                    .superclass = ui::kActionCellClass,
                                                    .factory = objc::instanceFactory<ui::Cell>(),
                                                    .setup = &addImageTextCellMethods}};

}  // namespace
}  // namespace qv::sidebar
