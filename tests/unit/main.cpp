// The unit tests start as corvane-info does: with the library's codecs and the metafile renderer
// of the module, opened when the first metafile is drawn.
#include <gtest/gtest.h>

#include "imageio/iecodecs.h"
#include "platform/metafilemodule.h"

int main(int argc, char** argv) {
    corvane::IEInstallDefaultCodecs();
    corvane::IEInstallMetafileModuleRasterizer();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
