// The catalog module: the records a downloaded catalog and guide become (content_data.h describes the
// mapping). Include this header for all of them.
#pragma once

#include "src/catalog/catalog_error.h"
#include "src/catalog/category_map.h"
#include "src/catalog/content_data.h"
#include "src/catalog/data_model_with_image.h"
#include "src/catalog/guides_model.h"
#include "src/catalog/main_data.h"
#include "src/catalog/rating.h"
