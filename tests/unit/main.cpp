// The unit tests start as the programs do: with the library's codecs and the metafile renderer
// installed.
#include <gtest/gtest.h>

#include "imageio/iecodecs.h"
#include "platform/qt/qtmetafile.h"

int main(int argc, char** argv) {
    corvane::IEInstallDefaultCodecs();
    corvane::IEInstallQtMetafileRasterizer();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
