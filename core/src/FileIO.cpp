#include "qorstd/FileIO.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
}  // namespace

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

namespace {
size_t PageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}
}  // namespace

unsigned char* FileIO::MapPrivate(int fd, size_t size, size_t room, size_t& capacity) {
    capacity = 0;
    const size_t page = PageSize();
    if (fd < 0 || size == 0 || size > SIZE_MAX - room - page) return nullptr;
    const size_t fileSpan = (size + page - 1) / page * page;
    const size_t total = std::max(fileSpan, (size + room + page - 1) / page * page);
    // One block reserved first, so that the file's pages and the room behind
    // them are contiguous.
    void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Read-only while the page tables are filled: a writable private mapping
    // would be filled with copies of every page.
    void* file = ::mmap(block, fileSpan, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
    if (file == MAP_FAILED || ::mprotect(block, fileSpan, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(block, total);
        return nullptr;
    }
    capacity = total;
    return static_cast<unsigned char*>(block);
}

void FileIO::ReleaseMapped(void* data, size_t capacity) {
    if (data == nullptr) return;
    const size_t page = PageSize();
    ::munmap(data, (capacity + page - 1) / page * page);
}

}  // namespace qorstd
