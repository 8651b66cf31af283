#include "sound/RecordFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written straight to the system with no buffer of our own: once a call returns, the bytes
// survive the program being killed.
class PosixRecordFile : public RecordFile {
public:
    explicit PosixRecordFile(int fd)
        : fd_(fd)
    {
    }
    ~PosixRecordFile() override { ::close(fd_); }
    PosixRecordFile(const PosixRecordFile&) = delete;
    PosixRecordFile& operator=(const PosixRecordFile&) = delete;

    size_t Write(uint64_t offset, const void* data, size_t size, std::string& reason) override
    {
        const auto* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            reason = std::strerror(n == 0 ? ENOSPC : errno);
            break;
        }
        return done;
    }

    // Should cutting fail, the bytes past the end the header gives stay; players go by the header.
    void Truncate(uint64_t size) override { [[maybe_unused]] const int r = ::ftruncate(fd_, static_cast<off_t>(size)); }

private:
    int fd_;
};

} // namespace

std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixRecordFile>(fd);
}
