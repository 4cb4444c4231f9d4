// The built-in data of the desktop programs: the resources compiled into them with Qt.
// The window and the command-line exporter both read them through this one function.
#pragma once

#include "BuiltIns.h"

namespace tw {

ResourceSource desktopResources();

} // namespace tw
