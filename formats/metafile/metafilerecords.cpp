/*
 * Expands the two record lists into switch cases, so a type number yields its constant's name as
 * text and an unlisted number yields null.
 */
#include "formats/metafile/metafilerecords.h"

namespace corvane {

#define CORVANE_RECORD_NAME(name, value) \
    case value: return #name;

const char* EmfRecordName(uint32_t type) {
    switch (type) {
        CORVANE_EMF_RECORDS(CORVANE_RECORD_NAME)
    default: return nullptr;
    }
}

const char* WmfRecordName(uint32_t function) {
    switch (function) {
        CORVANE_WMF_RECORDS(CORVANE_RECORD_NAME)
    default: return nullptr;
    }
}

#undef CORVANE_RECORD_NAME

} // namespace corvane
