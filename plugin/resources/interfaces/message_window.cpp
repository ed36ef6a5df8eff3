// The interface "MRPMessageWindow": a titled window with the announcement's web view and its two
// buttons, the default one at the right, both sending their action to the owner.

#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/window.h"
#include "platform/webkit/web_view.h"

namespace qv::core {
namespace {

const ui::InterfaceRegistrar kMessageWindow{
    "MRPMessageWindow", [](ui::InterfaceBuilder& builder) {
      auto window = ui::Window::make({0, 0, 520, 420});
      window->setTitle("Quorvella");
      auto other =
          ui::Button::make("", objc::sel("otherPressed:"), builder.owner(), {300, 12, 100, 28});
      auto ok =
          ui::Button::make("OK", objc::sel("defaultPressed:"), builder.owner(), {408, 12, 100, 28});
      window->contentView()->addSubview(other);
      window->contentView()->addSubview(ok);
      builder.setTopLevel(window);
      builder.connect("window", window);
      builder.connect("messageView", webkit::WebView::make());
      builder.connect("defaultButton", ok);
      builder.connect("otherButton", other);
    }};

}  // namespace
}  // namespace qv::core
