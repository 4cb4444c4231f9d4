#include "MapSettings.h"

namespace tw {

const char* generationCaption(Generation generation) {
    switch (generation) {
    case Generation::Nearest:
        return "No dithering(fast)";
    case Generation::Diffusion:
        return "Smooth(diffusion)";
    case Generation::Ordered:
        break;
    }
    return "Dither(fancy)";
}

} // namespace tw
