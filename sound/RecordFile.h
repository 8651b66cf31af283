#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Where a recording's bytes go. Writes are positioned, so the header can be rewritten in place
// while the data grows behind it. Kept apart from the recorder so tests can make it fail.
class RecordFile {
public:
    virtual ~RecordFile() = default;

    // Writes all of `data` at `offset`; returns how many bytes reached the file before a
    // failure, and sets `reason` when not all did.
    virtual size_t Write(uint64_t offset, const void* data, size_t size, std::string& reason) = 0;

    // Cuts the file to `size` bytes (after a failed write, a partial sample has no place).
    virtual void Truncate(uint64_t size) = 0;
};

// Creates or empties the file at `path`; nullptr and `reason` when it cannot.
std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path, std::string& reason);
