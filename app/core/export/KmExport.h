// The export: the map's tiles, converted by one pipeline (TilePipeline.h), written as a KM
// file, as a PNG picture of the result, or both from one conversion.
#pragma once

#include "MapJob.h"

#include <string>

namespace tw {

// Where an export writes; an empty path is not written. At least one must be given.
struct ExportTargets {
    std::string km;  // the KM file
    std::string png; // the result as an 8-bit indexed PNG (see writeIndexedPng)
};

// Converts job's picture once and writes each target. Returns once every file is
// complete, synced and in place. On failure throws tw::Error with a description, on
// abandonment ExportAbandoned; no temporary file is left either way.
void exportFiles(const ExportJob& job, const ExportTargets& targets, ExportProgress& progress);

} // namespace tw
