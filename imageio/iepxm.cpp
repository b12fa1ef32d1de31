#include "imageio/iepxm.h"

#include <cctype>
#include <string>

namespace corvane {

namespace {
// The most header tokens the content test looks at before giving up.
constexpr int kPxmTryTokenLimit = 501;
// Longer tokens are consumed but kept only this long (no number or magic is longer).
constexpr size_t kPxmMaxTokenLength = 64;
constexpr size_t kPxmMaxCommentLength = 65536;

// Header tokens: runs of letters and digits; any other character separates them; "#" starts a
// comment that runs to the end of the line and is one token (trimmed). Reads in blocks.
class TPXMTokenizer {
public:
    explicit TPXMTokenizer(TStream& stream) : fStream(stream) {}

    // The next token, or false at the end of the stream.
    bool Next(std::string& token, bool& isComment) {
        token.clear();
        isComment = false;
        int c = Get();
        while (c >= 0 && !std::isalnum(c) && c != '#') c = Get();
        if (c < 0) return false;
        if (c == '#') {
            isComment = true;
            for (c = Get(); c >= 0 && c != '\n' && c != '\r'; c = Get())
                if (token.size() < kPxmMaxCommentLength) token.push_back(static_cast<char>(c));
            Trim(token);
            return true;
        }
        for (; c >= 0 && std::isalnum(c); c = Get())
            if (token.size() < kPxmMaxTokenLength) token.push_back(static_cast<char>(c));
        return true;
    }

private:
    int Get() {
        if (fPos == fLen) {
            fLen = static_cast<int>(fStream.Read(fBuf, sizeof fBuf));
            fPos = 0;
            if (fLen <= 0) { fLen = 0; return -1; }
        }
        return fBuf[fPos++];
    }
    static void Trim(std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        s = s.substr(b, e - b);
    }

    TStream& fStream;
    uint8_t fBuf[512];
    int fPos = 0;
    int fLen = 0;
};

// A decimal token as a number; -1 when it is not one (saturates instead of overflowing).
int64_t PxmTokenValue(const std::string& token) {
    if (token.empty()) return -1;
    int64_t v = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return -1;
        v = v < (int64_t(1) << 40) ? v * 10 + (ch - '0') : v;
    }
    return v;
}
} // namespace

bool TryPXM(TStream& stream) {
    const int64_t start = stream.GetPosition();
    TPXMTokenizer tokens(stream);
    std::string token;
    bool isComment = false;
    int seen = 0;       // non-comment tokens taken: magic, width, height
    int64_t width = -1, height = -1;
    bool ok = true;
    for (int n = 0; n < kPxmTryTokenLimit && seen < 3 && tokens.Next(token, isComment); ++n) {
        if (isComment) continue;
        if (seen == 0) {
            ok = token.size() == 2 && token[0] == 'P' && token[1] >= '1' && token[1] <= '6';
            if (!ok) break;
        } else if (seen == 1) {
            width = PxmTokenValue(token);
        } else {
            height = PxmTokenValue(token);
        }
        ++seen;
    }
    stream.SetPosition(start);
    return ok && seen == 3 && width > 0 && height > 0;
}

// No pixmap decoder yet: report the file as unread.
void PXMReadStream(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRec& progress, bool) {
    progress.Abort();
}

} // namespace corvane
