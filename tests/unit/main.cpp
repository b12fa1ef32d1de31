// The unit tests start as the programs do: with the library's codecs installed.
#include <gtest/gtest.h>

#include "imageio/iecodecs.h"

int main(int argc, char** argv) {
    corvane::IEInstallDefaultCodecs();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
