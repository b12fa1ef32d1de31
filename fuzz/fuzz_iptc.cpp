// IPTC parsing of an APP13 payload.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "image/ielists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
    corvane::TIEIPTCInfoList list;
    list.LoadFromStandardBuffer(data, static_cast<int>(size));
    size_t total = 0;
    for (int i = -1; i <= list.GetCount(); ++i) total += list.GetStrings(i).size();
    if (total > size) __builtin_trap(); // every item is a slice of the input
    return 0;
}
