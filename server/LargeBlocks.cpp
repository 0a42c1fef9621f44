#include "server/LargeBlocks.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace qelt {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#define QELT_PLAIN_ALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QELT_PLAIN_ALLOC 1
#endif
#endif

#ifdef QELT_PLAIN_ALLOC
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kMaxCached = 32;
size_t roundUp(size_t n) { return (n + kHuge - 1) / kHuge * kHuge; }

struct Block {
  uint8_t* p;
  size_t len;  // a multiple of kHuge
};

// Freed large blocks, most recently freed last.
struct Cache {
  std::mutex m;
  std::vector<Block> blocks;
  size_t bytes = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // used by Mats freed at exit: never destroyed
  return *c;
}

void unmapAll(std::vector<Block>& bs) noexcept {
  for (const Block& b : bs) ::munmap(b.p, b.len);
  bs.clear();
}

// A new 2 MiB-aligned mapping of `len` bytes (a multiple of kHuge) marked
// for huge pages; null when the system has no memory for it.
uint8_t* mapAligned(size_t len) noexcept {
  // Over-allocate by 2 MiB so the block can start on a huge-page boundary;
  // the slack before and after is returned at once.
  void* raw = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
  if (aligned > start) ::munmap(raw, aligned - start);
  const size_t tail = (start + len + kHuge) - (aligned + len);
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + len), tail);
  ::madvise(reinterpret_cast<void*>(aligned), len, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

void* mapLarge(size_t bytes) {
  const size_t len = roundUp(bytes);
  Cache& c = cache();
  std::vector<Block> drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    // The smallest cached block that holds the request.
    size_t best = c.blocks.size();
    for (size_t i = 0; i < c.blocks.size(); ++i)
      if (c.blocks[i].len >= len && (best == c.blocks.size() || c.blocks[i].len < c.blocks[best].len))
        best = i;
    if (best < c.blocks.size()) {
      Block b = c.blocks[best];
      c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(best));
      c.bytes -= b.len;
      if (b.len > len) {
        // The rest stays cached as a block of its own (it starts on a
        // huge-page boundary too).
        c.blocks.push_back({b.p + len, b.len - len});
        c.bytes += b.len - len;
      }
      return b.p;
    }
    // A miss: whatever is cached goes back before new memory is taken.
    drop.swap(c.blocks);
    c.bytes = 0;
  }
  unmapAll(drop);
  if (uint8_t* p = mapAligned(len)) return p;
  releaseLargeBlocks();  // another thread may have cached some meanwhile
  if (uint8_t* p = mapAligned(len)) return p;
  throw std::bad_alloc();
}

void freeLarge(void* p, size_t bytes) noexcept {
  const size_t len = roundUp(bytes);
  // A cached block keeps its pages while memory is plentiful; under memory
  // pressure the system may take them back (a later use finds fresh zero
  // pages there).
  if (len <= kLargeCacheCap) ::madvise(p, len, MADV_FREE);
  Cache& c = cache();
  std::vector<Block> drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    if (len > kLargeCacheCap) {
      drop.push_back({static_cast<uint8_t*>(p), len});
    } else {
      // Oldest blocks leave first to make room.
      size_t n = 0;
      while (n < c.blocks.size() &&
             (c.bytes + len > kLargeCacheCap || c.blocks.size() - n >= kMaxCached)) {
        c.bytes -= c.blocks[n].len;
        drop.push_back(c.blocks[n++]);
      }
      c.blocks.erase(c.blocks.begin(), c.blocks.begin() + static_cast<std::ptrdiff_t>(n));
      c.blocks.push_back({static_cast<uint8_t*>(p), len});
      c.bytes += len;
    }
  }
  unmapAll(drop);
}

// Shaped like OpenCV's own standard allocator.
class LargeMatAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= sizes[i];
    }
    uchar* data = data0 ? static_cast<uchar*>(data0) : static_cast<uchar*>(largeAlloc(total));
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }
  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0);
    CV_Assert(u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) largeFree(u->origdata, u->size);
    delete u;
  }
};

}  // namespace

void* largeAlloc(size_t bytes) {
  if (!kMapped || bytes < kLargeBlock) {
    // Exactly the size asked for where the sanitizers watch the bounds;
    // else 64-byte aligned like OpenCV's own buffers, for its vector loops.
    const size_t n = bytes ? bytes : 1;
    void* p = kMapped ? std::aligned_alloc(64, (n + 63) / 64 * 64) : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
  }
  return mapLarge(bytes);
}

void largeFree(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (!kMapped || bytes < kLargeBlock) std::free(p);
  else freeLarge(p, bytes);
}

void releaseLargeBlocks() noexcept {
  Cache& c = cache();
  std::vector<Block> drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    drop.swap(c.blocks);
    c.bytes = 0;
  }
  unmapAll(drop);
}

size_t cachedLargeBytes() noexcept {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.m);
  return c.bytes;
}

bool largeBlocksMapped() noexcept { return kMapped; }

cv::MatAllocator* largeMatAllocator() {
  static LargeMatAllocator* a = new LargeMatAllocator;  // lives as long as any Mat
  return a;
}

void installLargeBlocks() {
  if (!kMapped) return;
  cv::Mat::setDefaultAllocator(largeMatAllocator());
  // Blocks below kLargeBlock from the heap (a fixed threshold, where malloc
  // would otherwise map each one until the first is freed), and up to 64 MiB
  // free at the heap's top kept rather than trimmed and faulted in again.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace qelt
