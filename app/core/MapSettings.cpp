/*
 * Maps each generation to its option's caption from the window texts; Ordered, and any value
 * outside the enum, takes the "OpDoDither" caption.
 */
#include "MapSettings.h"

#include "WindowTexts.h"

namespace tw {

const char* generationCaption(Generation generation) {
    switch (generation) {
    case Generation::Nearest:
        return windowText("OpNoDither").caption;
    case Generation::Diffusion:
        return windowText("OpDiffusion").caption;
    case Generation::Ordered:
        break;
    }
    return windowText("OpDoDither").caption;
}

} // namespace tw
