#include "qorstd/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qorstd {

namespace {
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
// Closes a descriptor on every way out.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Appends what a descriptor delivers until its end, or until more than
// `limit` bytes have come.
FileIO::ReadResult ReadToEnd(int fd, QORArray<unsigned char>& into, size_t start, size_t limit) {
    const size_t chunk = size_t(1) << 20;
    for (;;) {
        const size_t at = into.GetSize();
        if (at - start > limit) return FileIO::ReadResult::TooLarge;
        into.SetSize(at + chunk);
        ssize_t n;
        do {
            n = ::read(fd, into.GetData() + at, chunk);
        } while (n < 0 && errno == EINTR);
        into.SetSize(at + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n < 0) return FileIO::ReadResult::Failed;
        if (n == 0) return into.GetSize() - start > limit ? FileIO::ReadResult::TooLarge : FileIO::ReadResult::Ok;
    }
}
// Fills `size` bytes from a descriptor that must then be at its end: a file
// that changed its size while being read is not the file that was sized.
bool ReadExactly(int fd, unsigned char* into, size_t size) {
    while (size != 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    unsigned char probe;
    ssize_t n;
    do {
        n = ::read(fd, &probe, 1);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}
}  // namespace

FileIO::ReadResult FileIO::ReadWhole(const char* path, QORArray<unsigned char>& out, size_t limit,
                                     size_t (*capacity)(size_t)) {
    if (path == nullptr || *path == '\0') return ReadResult::Failed;
    Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return ReadResult::Failed;
    const size_t start = out.GetSize();
    ReadResult result;
    if (!S_ISREG(info.st_mode)) {
        // A pipe or a device: its size is known only at its end.
        result = ReadToEnd(file.fd, out, start, limit);
    } else {
        // Sizes are checked before anything is read.
        if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) return ReadResult::TooLarge;
        const size_t size = static_cast<size_t>(info.st_size);
        if (size == 0) return ReadResult::Ok;
        const size_t room = capacity != nullptr ? capacity(size) : size;
        if (room > static_cast<size_t>(-1) - start) return ReadResult::TooLarge;
        out.Reserve(start + room);
        out.SetSize(start + size);
        result = ReadExactly(file.fd, out.GetData() + start, size) ? ReadResult::Ok : ReadResult::Failed;
    }
    if (result != ReadResult::Ok) out.SetSize(start);
    return result;
}

bool FileIO::WriteAtomic(const char* path, const void* data, size_t size) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) return false;
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size);
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        // mkstemp creates the file private to the user.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp.c_str(), 0666 & ~mask);
        ok = ::rename(temp.c_str(), path) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace qorstd
