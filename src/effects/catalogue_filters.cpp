// Catalogue rows: noise, relief, glow, borders, mirrors and edges.
#include "effects/catalogue.h"

namespace tvn::effects {

const CatalogueFamily kFilterAndStylizeRows{nullptr, 0};

}  // namespace tvn::effects
