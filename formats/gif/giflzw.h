// GIF LZW decoder and the walk over GIF data sub-blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ioparams.h"
#include "platform/streams.h"

namespace corvane {

// Decodes one frame from the stream (at the minimum-code-size byte) into width * height indices,
// rows top to bottom (interlaced data are put in their rows). Data that end early leave the rest
// of out as it was. On a decoding error returns false with the stream put back where it was;
// otherwise the stream is left after the data's terminating sub-block.
bool GIFLZWDecompress(TStream& source, int height, int width, bool interlaced, uint8_t* out);

// Walks the sub-blocks (a size byte, then that many bytes) at the stream's position up to one
// of size 0, reading the stream in large pieces and never past its end. Each sub-block's bytes
// go to piece(bytes, n) (one sub-block may come in several pieces), followed by blockEnd().
// Leaves the stream after the terminator and returns true; at the end of the stream returns
// false with the stream at its end (a sub-block cut short gives the bytes there are).
class TGIFSubBlockSink {
public:
    virtual void Piece(const uint8_t* bytes, int64_t n) = 0;
    virtual void BlockEnd() {}

protected:
    ~TGIFSubBlockSink() = default;
};
bool GIFWalkSubBlocks(TStream& stream, TGIFSubBlockSink* sink);

// Skips the sub-blocks at the position; true when their terminator was met.
inline bool GIFSkipSubBlocks(TStream& stream) { return GIFWalkSubBlocks(stream, nullptr); }
// Appends the bytes of all sub-blocks at the position to data.
bool GIFGatherSubBlocks(TStream& stream, std::vector<uint8_t>& data);

} // namespace corvane
