/*
 * Builds the KM file and the PNG picture of a converted map as blocks of bytes in memory. Each is
 * written through a MemorySink that appends to the returned Bytes. Any failure on the way is
 * turned into a tw::Error that names what was being done.
 */
#include "MemoryExport.h"

#include "Error.h"
#include "KmWriter.h"
#include "TilePipeline.h"

#include <vector>

namespace tw {

Bytes kmFileBytes(const ExportJob& job, const TileImage& tiles) {
    try {
        if (!job.builtIns) throw Error("The job has no KM template blocks.");
        if (tiles.empty() || tiles.widthGrids() != job.tiles.width ||
            tiles.heightGrids() != job.tiles.height)
            throw Error("The converted map is not the map to export.");
        Bytes bytes;
        // The block is reserved from kmFileSize up front, so the sink's appends fill it without
        // regrowing it again and again.
        bytes.reserve(kmFileSize(job.settings.mission, job.tiles.width, job.tiles.height));
        MemorySink sink(bytes);
        KmWriter writer(sink, templatesOf(*job.builtIns));
        writer.begin(job.kmInfo());
        // One grid row of tiles at a time, in file order.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(tiles.widthGrids()) * kTileBytes);
        // The picture's rows are regrouped into the KM tile layout one grid row at a time. The
        // same row buffer is reused for each addTiles call.
        for (int r = 0; r < tiles.heightGrids(); ++r) {
            for (int c = 0; c < tiles.widthGrids(); ++c)
                tiles.copyTile(c, r, row.data() + static_cast<std::size_t>(c) * kTileBytes);
            writer.addTiles(row.data(), static_cast<std::size_t>(tiles.widthGrids()));
        }
        writer.finish();
        return bytes;
    } catch (...) {
        rethrowDescribed("export the map");
    }
}

Bytes pngFileBytes(const TileImage& tiles, Deflate& deflate) {
    try {
        Bytes bytes;
        MemorySink sink(bytes);
        writeIndexedPng(sink, tiles, deflate);
        return bytes;
    } catch (...) {
        rethrowDescribed("write the PNG picture");
    }
}

} // namespace tw
