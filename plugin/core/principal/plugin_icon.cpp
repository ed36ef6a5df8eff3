/*
 * Finds the icon in the plug-in bundle under the name that pluginName gives, either as a loaded
 * image or as a file path.
 */
#include "plugin/core/principal/plugin_icon.h"

#include "platform/foundation/log.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/product_facts.h"

namespace qv::core {

std::shared_ptr<ui::Image> loadPluginImage() {
  const auto bundle = pluginBundle();
  if (!bundle) return nullptr;
  auto image = ui::Image::named(*bundle, pluginName());
  if (!image) {
    ns::logLine("The plug-in icon cannot be read: " + image.error());
    return nullptr;
  }
  return *image;
}

// Looks for a "png" resource only, without reading it, so a path does not prove that the image can
// be decoded.
std::string pluginIconPath() {
  const auto bundle = pluginBundle();
  const auto path = bundle ? bundle->pathForResource(pluginName(), "png") : std::nullopt;
  return path ? path->string() : std::string();
}

}  // namespace qv::core
