#pragma once

// The plug-in's icon: the bundle's image resource named like the plug-in, the icon of its alerts.

#include <memory>
#include <string>

#include "platform/appkit/image.h"

namespace qv::core {

// The icon read from the plug-in bundle; none (logged) when the bundle has no such image.
std::shared_ptr<ui::Image> loadPluginImage();

// The path of the icon's file, what an alert shows; empty without one.
std::string pluginIconPath();

}  // namespace qv::core
