// The start of every fuzz target, libFuzzer's or the replay driver's: the library's codecs are
// installed as in the programs, so LZW data is decoded rather than refused.
#include "imageio/iecodecs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::IEInstallDefaultCodecs();
    return 0;
}
