// The 8-bit text of metafile records: the code page of the font's character set.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

constexpr uint8_t kMfSymbolCharset = 2;
constexpr uint8_t kMfRussianCharset = 204;

// Windows-1252 for the Western sets, Windows-1251 for RUSSIAN_CHARSET, the Symbol font's own
// encoding for SYMBOL_CHARSET; every other set reads as Windows-1252.
char16_t MfCharToUnicode(uint8_t c, uint8_t charset);
inline bool MfIsSymbolCharset(uint8_t charset) { return charset == kMfSymbolCharset; }
// The character set whose table decodes a font's text: the Symbol face has the Symbol encoding
// whatever set its font asks for (GDI picks the face by name); other symbol-set faces (Wingdings
// and the like) keep their codes.
uint8_t MfTextCharset(uint8_t charset, const std::string& faceName);
// UTF-8 of a face name (characters of the Basic Multilingual Plane).
std::string MfUtf8(const std::u16string& s);

} // namespace corvane
