/*
 * Provides two small runtime classes: a container that stacks its subviews by their share of the
 * height, and a menu that turns the title "-" into a separator. The container takes the shares at
 * its first resize and reuses them afterwards. The menu replaces the adding and the inserting
 * method and hands other titles to the superclass. Static registrars declare both classes.
 */
#include "plugin/sidebar/small_views.h"

#include <cmath>
#include <string>

#include "platform/appkit/menu.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

void addSeparatorMenuMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("addItemWithTitle:action:keyEquivalent:"),
      objc::imp([](ui::Menu& self, SEL cmd, std::string title, SEL action, std::string key) -> Id {
        if (title == "-") {
          auto item = ui::MenuItem::separator();
          self.addItem(item);
          return item;
        }
        // The superclass is named explicitly, so the call reaches the plain menu's method and does
        // not come back into this override.
        return objc::sendSuper<Id>(self.self(), objc::getClass(ui::kMenuClass), cmd,
                                   std::move(title), action, std::move(key));
      }));
  objc::addMethod(&cls, objc::sel("insertItemWithTitle:action:keyEquivalent:atIndex:"),
                  objc::imp([](ui::Menu& self, SEL cmd, std::string title, SEL action,
                               std::string key, long index) -> Id {
                    if (title == "-") {
                      auto item = ui::MenuItem::separator();
                      self.insertItem(item, index);
                      return item;
                    }
                    return objc::sendSuper<Id>(self.self(), objc::getClass(ui::kMenuClass), cmd,
                                               std::move(title), action, std::move(key), index);
                  }));
}

const objc::ClassRegistrar kContainerRegistrar{
    {.name = kAdjustingContainerViewClass,
     .superclass = "NSView",
     .factory = objc::instanceFactory<AdjustingContainerView>()}};
const objc::ClassRegistrar kSeparatorMenuRegistrar{{.name = kSeparatorMenuClass,
                                                    .superclass = ui::kMenuClass,
                                                    .factory = objc::instanceFactory<ui::Menu>(),
                                                    .setup = &addSeparatorMenuMethods}};

}  // namespace

// Lays out from the last subview, at the bottom of the y range, to the first, which takes the
// remaining height. With two equal shares and a new height of 300, the last gets y -1 and height
// 150, the first y 148 and height 149.
void AdjustingContainerView::resizeSubviewsWithOldSize(ui::Size oldSize) {
  const auto& views = subviews();
  const double height = frame().size.height;
  // Shares are measured only once; measuring again at each resize would let the rounding below
  // build up.
  if (!proportions_) {
    std::vector<float> taken;
    for (const auto& view : views)
      taken.push_back(static_cast<float>(view->frame().size.height / oldSize.height));
    proportions_ = std::move(taken);
  }
  double y = 0.0;
  for (std::size_t i = views.size(); i-- > 0;) {
    const auto& view = views[i];
    // A subview added after the shares were taken has none recorded and gets height 0, unless it
    // is the first.
    const float proportion = i < proportions_->size() ? (*proportions_)[i] : 0.0F;
    const double h = i == 0
                         ? height - y - 2.0
                         : static_cast<double>(std::floor(proportion * static_cast<float>(height)));
    y -= 1.0;
    view->setFrame({{view->frame().origin.x, y}, {view->frame().size.width, h}});
    y += h;
  }
}

}  // namespace qv::sidebar
