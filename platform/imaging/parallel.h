// Row-parallel loops for pixel work. Rows are split into contiguous chunks and every pixel is computed the
// same way whatever the split, so results are bit-identical for any thread count.
#pragma once

#include <cstdint>
#include <functional>

namespace imaging {

// Threads used by pixel loops (the caller's thread included). Defaults to the machine's hardware threads.
int imagingThreadCount();
// 1 runs everything on the caller's thread; 0 or less restores the default.
void setImagingThreadCount(int count);

// Calls body(begin, end) for contiguous ranges covering 0 ..< rowCount, on up to imagingThreadCount() threads,
// with at least minRowsPerTask rows per range. Returns when every range is done; an exception thrown by the
// body is rethrown here. Calls made from inside a body, or while another thread's loop holds the pool, run
// on the calling thread.
void parallelForRows(int rowCount, int minRowsPerTask, const std::function<void(int begin, int end)>& body);

// The same, cut into up to `rangesPerThread` ranges per thread that idle threads take in turn, so a thread the
// system holds back delays the loop by one small range rather than by its whole share. For loops whose ranges
// cost little to start (each range independent of the others).
void parallelForRanges(int rowCount, int minRowsPerTask, int rangesPerThread,
                       const std::function<void(int begin, int end)>& body);

// Rows per task that keep a task at roughly `bytesPerTask` bytes of row data.
int rowsPerTask(std::size_t rowBytes, std::size_t bytesPerTask = 256 * 1024);

// Most bytes the tasks of one loop hold at once in buffers each sizes for itself, such as a decoder's strip buffers.
inline constexpr std::uint64_t taskBufferBudget = std::uint64_t{256} << 20;

// The least units a task takes so that the tasks of a loop over `units`, each holding `bytesPerTask`, stay within
// taskBufferBudget together: as a minimum per task, it keeps that few running at once.
int unitsPerTaskWithinBudget(int units, std::uint64_t bytesPerTask);

}  // namespace imaging
