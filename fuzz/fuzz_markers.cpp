// Loading saved marker and IPTC lists from untrusted bytes, then saving them again.
#include <cstddef>
#include <cstdint>

#include "image/ielists.h"

using namespace corvane;

namespace {

template <class TList>
void LoadAndSave(const uint8_t* data, size_t size) {
    TMemoryStream in(data, static_cast<int64_t>(size));
    TList list;
    try {
        list.LoadFromStream(in);
    } catch (const EStreamError&) {
        // Truncated or lying input ends in the stream's error; what was read stays.
    }
    TMemoryStream out;
    list.SaveToStream(out);
    out.SetPosition(0);
    TList again;
    again.LoadFromStream(out);
    if (again.GetCount() != list.GetCount()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadAndSave<TIEMarkerList>(data, size);
    LoadAndSave<TIEIPTCInfoList>(data, size);
    return 0;
}
