// The export done the plain way, for comparison with the fast pipeline: the whole
// picture stretched at once onto a bottom-up 32-bit surface, every tile copied out,
// every pixel converted on its own (nearest colour by the linear scan) or every tile
// dithered by a call of its own. Used by the tests and the benchmark.
#pragma once

#include "KmExport.h"

#include <string>

namespace twtest {

// The bytes of the file for `job`, dithering with the Dither library of `libraryFolder`.
tw::Bytes naiveExport(const tw::ExportJob& job, const std::string& libraryFolder);

// Only the tiles of grid rows [firstRow, lastRow), in file order. When `stretchSeconds`
// is given it receives the time the whole stretch took.
tw::Bytes naiveTiles(const tw::ExportJob& job, const std::string& libraryFolder, int firstRow,
                     int lastRow, double* stretchSeconds = nullptr);

} // namespace twtest
