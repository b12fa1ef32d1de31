// Field groups of the record for the formats read through their own libraries. Each group is
// reset and copied as a whole, so a new field needs no line in the record's own code.
#pragma once

#include <string>

#include "image/ietypes.h"

namespace corvane {

struct TIOWebPFields {
    bool WEBP_Lossless = false;
    bool WEBP_HasAlpha = false;
    bool WEBP_Animated = false;
    int WEBP_FrameCount = 0;
    int WEBP_FrameIndex = 0; // the frame a load reads; kept by a reset
    int WEBP_LoopCount = 0;
    TRGB WEBP_Background{};
    int WEBP_CanvasWidth = 0;
    int WEBP_CanvasHeight = 0;
    std::string WEBP_Chunks;
};

enum TIOHEIFChroma : uint8_t { ioHEIF_MONOCHROME, ioHEIF_420, ioHEIF_422, ioHEIF_444, ioHEIF_UNDEFINED };

struct TIOHEIFFields {
    std::string HEIF_MajorBrand;
    std::string HEIF_CompatibleBrands;
    int HEIF_ImageCount = 0;
    int HEIF_ImageIndex = 0; // the top-level image a load reads; kept by a reset
    int HEIF_PrimaryID = 0;
    int HEIF_BitDepth = 0;
    TIOHEIFChroma HEIF_Chroma = ioHEIF_UNDEFINED;
    bool HEIF_HasAlpha = false;
    int HEIF_DepthImageCount = 0;
    int HEIF_ThumbnailCount = 0;
    bool HEIF_HasNclx = false;
    int HEIF_ColorPrimaries = 2; // 2: unspecified, as ISO/IEC 23091-2 numbers it
    int HEIF_TransferCharacteristics = 2;
    int HEIF_MatrixCoefficients = 2;
    bool HEIF_FullRange = false;
};

enum TIOJXLOrientation : uint8_t {
    ioJXL_IDENTITY = 1,
    ioJXL_FLIP_HORIZONTAL,
    ioJXL_ROTATE_180,
    ioJXL_FLIP_VERTICAL,
    ioJXL_TRANSPOSE,
    ioJXL_ROTATE_90_CW,
    ioJXL_ANTI_TRANSPOSE,
    ioJXL_ROTATE_90_CCW
};

struct TIOJXLFields {
    bool JXL_Container = false;
    int JXL_BitsPerSample = 0;
    int JXL_ExponentBits = 0;
    bool JXL_HasAlpha = false;
    bool JXL_Animated = false;
    int JXL_FrameCount = 0;
    int JXL_FrameIndex = 0; // the frame a load reads; kept by a reset
    int JXL_TicksNumerator = 0;
    int JXL_TicksDenominator = 0;
    TIOJXLOrientation JXL_Orientation = ioJXL_IDENTITY;
    double JXL_IntensityTarget = 0;
    bool JXL_JPEGReconstruction = false;
};

} // namespace corvane
