// The image, mask, progress record and metadata lists in one include.
#pragma once

#include "imageio/iebitmap.h"
#include "imageio/ielists.h"
#include "imageio/ietypes.h"
