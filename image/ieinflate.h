// Inflating a zlib stream of a file's metadata with a cap on what it may grow to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// NoLibrary: zlib cannot be opened.
enum class TIEInflateResult { Ok, TooLarge, Broken, NoLibrary };

// Inflates the zlib stream data into out. Stops as soon as the output would pass cap bytes
// (TooLarge, out emptied), so a small stream that claims gigabytes costs no more than cap.
TIEInflateResult IEInflateCapped(const uint8_t* data, size_t size, int64_t cap, std::string& out);

} // namespace corvane
