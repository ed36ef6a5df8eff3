// The interface "WelcomeWindow": a titled window whose content is the welcome page's web view.

#include "platform/appkit/interface.h"
#include "platform/appkit/window.h"
#include "platform/webkit/web_view.h"

namespace qv::core {
namespace {

const ui::InterfaceRegistrar kWelcomeWindow{"WelcomeWindow", [](ui::InterfaceBuilder& builder) {
                                              auto window = ui::Window::make({0, 0, 640, 480});
                                              window->setTitle("Welcome");
                                              builder.setTopLevel(window);
                                              builder.connect("window", window);
                                              builder.connect("webView", webkit::WebView::make());
                                            }};

}  // namespace
}  // namespace qv::core
