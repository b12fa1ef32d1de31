// expat, opened on the first XMP packet parsed rather than linked: a start that parses none maps
// and relocates none of it.
#pragma once

#include <expat.h>

#include "platform/dynlib.h"

namespace corvane {

// The soname of expat 2, whose ABI the headers describe.
constexpr const char* kIEExpatName = "libexpat.so.1";

#define CORVANE_EXPAT_FUNCTIONS(X)    \
    X(XML_ErrorString)                \
    X(XML_GetCurrentLineNumber)       \
    X(XML_GetErrorCode)               \
    X(XML_Parse)                      \
    X(XML_ParserCreateNS)             \
    X(XML_ParserFree)                 \
    X(XML_SetCharacterDataHandler)    \
    X(XML_SetElementHandler)          \
    X(XML_SetEntityDeclHandler)       \
    X(XML_SetParamEntityParsing)      \
    X(XML_SetReturnNSTriplet)         \
    X(XML_SetStartDoctypeDeclHandler) \
    X(XML_SetUserData)                \
    X(XML_StopParser)

struct TExpat {
    CORVANE_EXPAT_FUNCTIONS(CORVANE_DYNLIB_POINTER)
};

// The library's functions, or nullptr when it cannot be opened (or lacks one of them).
const TExpat* IEExpat();

} // namespace corvane
