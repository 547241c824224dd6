// Catalogue rows: buffer commands and artistic composites.
#include "effects/catalogue.h"

namespace tvn::effects {

const CatalogueFamily kBufferAndArtisticRows{nullptr, 0};

}  // namespace tvn::effects
