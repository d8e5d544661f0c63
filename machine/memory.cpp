// Real-mode memory and the conventional-memory allocator.
//
//   RealMemory        1 MiB + 64 KiB, the whole address space FFFF:FFFF reaches
//   INT 21h 48h/49h   allocate / free, in paragraphs (dosAllocate / dosFree)
//   GetMem/FreeMem    the run-time's heap, in bytes: the heap the program
//                     reserved at its start, else the same budget
//   MaxAvail          the largest block getMem can give
//
// The free budget is the top of conventional memory, just below A000h, as if
// DOS and the program's image sat beneath it. Blocks are first fit, as DOS
// allocates by default; their records are kept beside memory (no MCBs), so a
// block of n paragraphs costs exactly n.

#include <algorithm>
#include <map>

#include "machine/core.h"
#include "machine/machine.h"

uint8_t RealMemory[RealMemorySize];

namespace {

constexpr uint16_t TopSegment = VideoMemory >> 4;
constexpr uint16_t LowestSegment = 0x0100;  // below: vectors, BIOS and DOS data

// A stretch of paragraphs and the blocks in use in it.
struct Region {
    uint16_t base = TopSegment;           // first paragraph
    uint16_t top = TopSegment;            // one past the last
    std::map<uint16_t, uint16_t> blocks;  // segment -> paragraphs, in use
};
Region conventional;  // what DOS gives out
Region heap;          // the program's heap, once reserved inside conventional

// The run-time's heap: the reserved one, else conventional memory itself.
Region& heapRegion() { return heap.base < heap.top ? heap : conventional; }

// The first free gap of at least paragraphs; largest receives the biggest gap.
bool findGap(const Region& region, uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    largest = 0;
    bool found = false;
    uint32_t start = region.base;
    auto consider = [&](uint32_t end) {
        uint16_t size = uint16_t(std::min<uint32_t>(end - start, 0xFFFF));
        largest = std::max(largest, size);
        if (!found && size >= paragraphs) {
            segment = uint16_t(start);
            found = true;
        }
    };
    for (const auto& [blockSegment, blockParagraphs] : region.blocks) {
        consider(blockSegment);
        start = uint32_t(blockSegment) + blockParagraphs;
    }
    consider(region.top);
    return found;
}

uint16_t paragraphsFor(uint32_t bytes) { return uint16_t(std::max<uint32_t>(1, (bytes + 15) / 16)); }

}  // namespace

void memoryReset(uint32_t freeBytes) {
    uint32_t paragraphs = std::min<uint32_t>(freeBytes / 16, TopSegment - LowestSegment);
    conventional = Region{uint16_t(TopSegment - paragraphs), TopSegment, {}};
    heap = Region{};
}

uint32_t largestFreeBytes() {
    uint16_t segment = 0, largest = 0;
    findGap(conventional, 0xFFFF, segment, largest);
    return uint32_t(largest) * 16;
}

uint16_t dosAllocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    serviceInterrupts();
    uint16_t found = 0;
    paragraphs = std::max<uint16_t>(paragraphs, 1);  // every block has a place of its own
    if (!findGap(conventional, paragraphs, found, largest)) return DosInsufficientMemory;
    conventional.blocks[found] = paragraphs;
    segment = found;
    return 0;
}

uint16_t dosFree(uint16_t segment) {
    serviceInterrupts();
    return conventional.blocks.erase(segment) ? 0 : DosInvalidBlock;
}

void reserveHeap(uint32_t maxBytes) {
    serviceInterrupts();
    uint16_t segment = 0, largest = 0;
    findGap(conventional, 0xFFFF, segment, largest);
    uint16_t paragraphs = uint16_t(std::min<uint32_t>(largest, maxBytes / 16));
    if (paragraphs == 0 || !findGap(conventional, paragraphs, segment, largest)) return;
    conventional.blocks[segment] = paragraphs;
    heap = Region{segment, uint16_t(segment + paragraphs), {}};
}

void* getMem(uint32_t bytes) {
    serviceInterrupts();
    if (bytes > 0xFFFF0) return nullptr;
    Region& region = heapRegion();
    uint16_t segment = 0, largest = 0;
    uint16_t paragraphs = paragraphsFor(bytes);
    if (!findGap(region, paragraphs, segment, largest)) return nullptr;
    region.blocks[segment] = paragraphs;
    return farPointer(segment, 0);
}

// A block that getMem did not give is the run-time's "invalid pointer operation".
void freeMem(void* block, uint32_t) {
    serviceInterrupts();
    auto* p = static_cast<uint8_t*>(block);
    bool inside = p >= RealMemory && p < RealMemory + (uint32_t(TopSegment) << 4);
    uint32_t linear = inside ? uint32_t(p - RealMemory) : 1;
    if (linear % 16 != 0 || !heapRegion().blocks.erase(uint16_t(linear / 16))) runtimeError(204, 0, 0);
}

uint32_t maxAvail() {
    serviceInterrupts();
    uint16_t segment = 0, largest = 0;
    findGap(heapRegion(), 0xFFFF, segment, largest);
    return uint32_t(largest) * 16;
}
