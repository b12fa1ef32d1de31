// The image, mask, progress record and metadata lists in one include.
#pragma once

#include "image/iebitmap.h"
#include "image/ielists.h"
#include "image/ietypes.h"
