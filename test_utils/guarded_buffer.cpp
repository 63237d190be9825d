#include "guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zrsp_test {

GuardedBuffer::GuardedBuffer(const uint8_t* data, size_t length) : length_(length) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (length + page - 1) / page;
    mappingLength_ = (dataPages + 1) * page;
    void* map = mmap(nullptr, mappingLength_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (map == MAP_FAILED) std::abort();
    mapping_ = static_cast<uint8_t*>(map);
    if (mprotect(mapping_ + dataPages * page, page, PROT_NONE) != 0) std::abort();
    data_ = mapping_ + dataPages * page - length;
    if (length) std::memcpy(data_, data, length);
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

GuardedBuffer::~GuardedBuffer() {
    if (mapping_) munmap(mapping_, mappingLength_);
}

}  // namespace zrsp_test
