// The JPEG marker list and the IPTC item list kept in the parameter record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace corvane {

// Markers keep the order they were added in, and a code may occur more than once; IndexOf finds
// the first. The unique_ptr elements make the class non-copyable, so Assign is the way to
// duplicate a list.
class TIEMarkerList {
public:
    int GetCount() const { return static_cast<int>(fData.size()); }
    void AddMarker(uint8_t code, const void* data, uint16_t length);
    int IndexOf(uint8_t code) const;
    uint8_t GetMarkerType(int index) const { return fTypes.at(static_cast<size_t>(index)); }
    const uint8_t* GetMarkerData(int index) const;
    uint16_t GetMarkerLength(int index) const;
    void Clear();
    void Assign(const TIEMarkerList* other);
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

private:
    // Entry i here belongs to entry i of fTypes, so both must grow and clear together.
    std::vector<std::unique_ptr<TMemoryStream>> fData;
    std::vector<int> fTypes;
};

class TIEIPTCInfoList {
public:
    int GetCount() const { return static_cast<int>(fBuffers.size()); }
    int GetRecordNumber(int index) const { return fInfo.at(static_cast<size_t>(index)).RecordNumber; }
    int GetDataSet(int index) const { return fInfo.at(static_cast<size_t>(index)).DataSet; }
    std::string GetStrings(int index) const;
    int AddBufferItem(int recordNumber, int dataSet, const void* data, int length);
    void Clear();
    void Assign(const TIEIPTCInfoList* other);
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    void LoadFromStandardBuffer(const void* buffer, int length);
    bool GetChanged() const { return fChanged; }

private:
    struct TInfo {
        int32_t RecordNumber;
        int32_t DataSet;
        int32_t BufferLength;
    };
    // Parallel to fInfo: BufferLength must equal the size of the buffer at the same index, because
    // SaveToStream writes the first as the length of the second.
    std::vector<std::vector<uint8_t>> fBuffers;
    std::vector<TInfo> fInfo;
    // Set by AddBufferItem, Clear, LoadFromStream and Assign from a non-null list; only
    // LoadFromStandardBuffer resets it.
    bool fChanged = false;
};

} // namespace corvane
