#include "server/LargeBlocks.h"
#include "server/Sanitizers.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace qelt {

namespace {

#if defined(QELT_ADDRESS_SANITIZER) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#define QELT_PLAIN_ALLOC 1
#elif defined(__has_feature)
#if __has_feature(memory_sanitizer)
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

// Freed large blocks by address. A block freed next to a cached one joins
// it, so a band split off a larger block rejoins it when both are free.
struct Cache {
  std::mutex m;
  std::map<uint8_t*, size_t> blocks;  // start, length (a multiple of kHuge)
  size_t bytes = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // used by Mats freed at exit: never destroyed
  return *c;
}

using Ranges = std::vector<std::pair<uint8_t*, size_t>>;

void unmapAll(const Ranges& rs) noexcept {
  for (const auto& [p, len] : rs) ::munmap(p, len);
}

// Marks the first `len` bytes of a block at `p` (a multiple of kHuge) that
// will hold `bytes` for huge pages, all but a last huge page that `bytes`
// fill less than half of: that one takes small pages, so the block does not
// hold (in huge pages, all resident once touched) up to 2 MiB more than it
// uses. A last page filled more than half is left huge: its small pages
// would cost more faults than the memory saved is worth.
void adviseHugePages(uint8_t* p, size_t bytes, size_t len) noexcept {
  const size_t tail = bytes % kHuge;
  const size_t huge = tail != 0 && tail <= kHuge / 2 ? bytes - tail : len;
  if (huge) ::madvise(p, huge, MADV_HUGEPAGE);
  if (huge < len) ::madvise(p + huge, len - huge, MADV_NOHUGEPAGE);
}

// A new 2 MiB-aligned mapping of `len` bytes (a multiple of kHuge); null
// when the system has no memory for it.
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
  return reinterpret_cast<uint8_t*>(aligned);
}

// A block of `len` bytes (roundUp(bytes)): cached, or else newly mapped.
uint8_t* takeBlock(size_t len) {
  Cache& c = cache();
  Ranges drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    // The smallest cached block that holds the request.
    auto best = c.blocks.end();
    for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it)
      if (it->second >= len && (best == c.blocks.end() || it->second < best->second)) best = it;
    if (best != c.blocks.end()) {
      auto [p, have] = *best;
      c.blocks.erase(best);
      c.bytes -= len;
      // The rest stays cached as a block of its own (it starts on a
      // huge-page boundary too).
      if (have > len) c.blocks.emplace(p + len, have - len);
      return p;
    }
    // A miss: whatever is cached goes back before new memory is taken.
    drop.assign(c.blocks.begin(), c.blocks.end());
    c.blocks.clear();
    c.bytes = 0;
  }
  unmapAll(drop);
  if (uint8_t* p = mapAligned(len)) return p;
  releaseLargeBlocks();  // another thread may have cached some meanwhile
  if (uint8_t* p = mapAligned(len)) return p;
  throw std::bad_alloc();
}

void* mapLarge(size_t bytes) {
  const size_t len = roundUp(bytes);
  uint8_t* p = takeBlock(len);
  adviseHugePages(p, bytes, len);
  return p;
}

void freeLarge(void* block, size_t bytes) noexcept {
  auto* p = static_cast<uint8_t*>(block);
  size_t len = roundUp(bytes);
  if (len > kLargeCacheCap) {
    ::munmap(p, len);
    return;
  }
  Cache& c = cache();
  // Past the first kReadyCache bytes, a cached block is marked free to the
  // system: it keeps its pages while memory is plentiful, and under memory
  // pressure the system may take them back (a later use finds fresh zero
  // pages there). Below that, not: marking flushes every thread's address
  // translations, and a result freed and taken again at every call (a
  // pointwise operation over a band) spent more on that than on its work.
  // The mark comes before the block is cached, where another thread could
  // take it.
  bool mark = false;
  {
    std::lock_guard<std::mutex> lock(c.m);
    mark = c.bytes + len > kReadyCache;
  }
  if (mark) ::madvise(p, len, MADV_FREE);
  Ranges drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    c.bytes += len;
    // Joined with the free neighbours on either side.
    auto next = c.blocks.lower_bound(p);
    if (next != c.blocks.end() && p + len == next->first) {
      len += next->second;
      next = c.blocks.erase(next);
    }
    if (next != c.blocks.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == p) {
        p = prev->first;
        len += prev->second;
        c.blocks.erase(prev);
      }
    }
    // Past the cap (in bytes or blocks), other blocks go back to the system,
    // the highest first, then this block's tail.
    while (c.bytes > kLargeCacheCap || c.blocks.size() + 1 > kMaxCached) {
      if (c.blocks.empty()) {
        const size_t cut = c.bytes - kLargeCacheCap;  // a multiple of kHuge
        len -= cut;
        c.bytes -= cut;
        drop.emplace_back(p + len, cut);
        break;
      }
      auto last = std::prev(c.blocks.end());
      c.bytes -= last->second;
      drop.emplace_back(*last);
      c.blocks.erase(last);
    }
    c.blocks.emplace(p, len);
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
  Ranges drop;
  {
    std::lock_guard<std::mutex> lock(c.m);
    drop.assign(c.blocks.begin(), c.blocks.end());
    c.blocks.clear();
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
  static std::once_flag once;  // later calls leave the settings as they are
  std::call_once(once, [] {
    if (!kMapped) return;
    cv::Mat::setDefaultAllocator(largeMatAllocator());
    // Blocks below kLargeBlock from the heap (a fixed threshold, where malloc
    // would otherwise map each one until the first is freed), and up to 64 MiB
    // free at the heap's top kept rather than trimmed and faulted in again.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

}  // namespace qelt
