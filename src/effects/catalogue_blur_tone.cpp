// Catalogue rows: blurs, smoothing, tone and colour.
#include "effects/catalogue.h"

namespace tvn::effects {

const CatalogueFamily kBlurAndToneRows{nullptr, 0};

}  // namespace tvn::effects
