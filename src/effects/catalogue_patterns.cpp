// Catalogue rows: masks, flips, distortions and patterns.
#include "effects/catalogue.h"

namespace tvn::effects {

const CatalogueFamily kDistortionAndPatternRows{nullptr, 0};

}  // namespace tvn::effects
