// Where the tests find the source tree and the build's programs and libraries.
#pragma once

#include <string>

namespace twtest {

std::string sourceFolder(); // the repository
std::string binFolder();    // build/bin: the programs and the libraries they load

} // namespace twtest
