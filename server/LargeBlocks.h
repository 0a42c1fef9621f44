// One allocator for the large buffers of the server: image bands (every
// cv::Mat, through OpenCV's default allocator), file buffers of the readers
// and writers.
//
// Touching fresh memory a 4 KiB page at a time costs this kind of program
// more than the work itself (a page fault and a cleared page for every 4 KiB
// of every band). So blocks of at least kLargeBlock bytes come straight from
// the system in 2 MiB-aligned mappings marked for transparent huge pages
// (all but a last huge page the block fills less than half of, which would
// hold up to 2 MiB that nothing uses: that one has small pages), and
// a freed large block is kept for the next large request it can serve (the
// part it does not need stays cached as a block of its own, and a freed block
// joins the cached blocks next to it in memory, so the parts of a split
// block become one again once all are free). The cache never makes a process
// hold more than it held at its peak: a request no cached block can serve
// first returns every cached block to the system, as does a failed mapping
// before it is tried again. Past kLargeCacheCap bytes or 32 blocks, cached
// memory goes back to the system. Cached blocks past the first kReadyCache
// bytes are marked free to the system (MADV_FREE), which takes their pages
// back when memory runs short.
// Smaller blocks come from an aligned malloc.
//
// Sanitizer and fuzz builds take every block from malloc (and leave OpenCV's
// own allocator in place), so an overrun is seen rather than landing in the
// slack of a mapping or in a reused block.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace qelt {

constexpr size_t kLargeBlock = size_t(4) << 20;
constexpr size_t kLargeCacheCap = size_t(512) << 20;
// Cached bytes kept ready for reuse, not marked free to the system.
constexpr size_t kReadyCache = size_t(128) << 20;

// Uninitialised memory of at least `bytes` bytes, 64-byte aligned (2 MiB for
// large blocks). Throws std::bad_alloc.
void* largeAlloc(size_t bytes);
// Frees a block of largeAlloc; `bytes` is the size it was asked for.
void largeFree(void* p, size_t bytes) noexcept;
// Returns every cached block to the system.
void releaseLargeBlocks() noexcept;
// Bytes held in cached (freed, not yet reused) blocks.
size_t cachedLargeBytes() noexcept;
// True when large blocks are mapped and cached (false in sanitizer and fuzz
// builds, where every block comes from malloc).
bool largeBlocksMapped() noexcept;

// OpenCV allocator over largeAlloc.
cv::MatAllocator* largeMatAllocator();

// Makes largeMatAllocator the default allocator of every cv::Mat, and has
// malloc keep the medium blocks below kLargeBlock (the strips of the
// parallel filters, a few hundred kilobytes to a few megabytes each) in its
// heap for reuse instead of mapping and unmapping them, and faulting their
// pages in, again for every strip. Run at start by the image model; only the
// first call does anything, and nothing in sanitizer and fuzz builds.
void installLargeBlocks();

}  // namespace qelt
