/*
 * Wraps the toolkit's resource loaders, by name and by numeric id, as the two lookups of a
 * ResourceSource.
 */
#include "DesktopResources.h"

#include "Resources.h"

namespace tw {

ResourceSource desktopResources() {
    return {[](const std::string& type, const std::string& name) {
                return toolkit::loadResource(type, name);
            },
            [](const std::string& type, int id) { return toolkit::loadResource(type, id); }};
}

} // namespace tw
