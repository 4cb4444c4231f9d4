/*
 * Hands back the folder paths fixed by the build as TW_SOURCE_DIR and TW_BIN_DIR.
 */
#include "TestFolders.h"

namespace twtest {

std::string sourceFolder() {
    return TW_SOURCE_DIR;
}

std::string binFolder() {
    return TW_BIN_DIR;
}

} // namespace twtest
