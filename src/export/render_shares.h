// `RenderShares`: the output frames of a parallel export shared among its windows. Each window
// renders its range from the front, claiming one frame at a time; a window that runs out takes the
// back half of the longest rest another window has not claimed yet, so that a window that started
// late or paints slower content does not hold the whole export up. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace fw::exports {

struct FrameRange {
  std::uint64_t begin = 0, end = 0;  // output frames [begin, end)
  bool operator==(const FrameRange&) const = default;
};

class RenderShares {
 public:
  // `ranges[w]`: window w's first range; a rest is taken over only when both halves keep at least
  // `min_taken` frames (at least 1).
  RenderShares(const std::vector<FrameRange>& ranges, std::uint64_t min_taken);

  // Claims frame `index` of window w's range: false once the range ends at or before it (another
  // window took the rest). Claiming a frame again (a retry) is allowed.
  bool claim(std::size_t window, std::uint64_t index);
  // The frame window w's range now ends before.
  std::uint64_t end_of(std::size_t window) const;
  // The back half of the longest unclaimed rest of another window's range, which becomes window
  // w's range; nothing when no rest is long enough to split.
  std::optional<FrameRange> take_over(std::size_t window);
  // The window the last take-over of window w took its range from.
  std::optional<std::size_t> taken_from(std::size_t window) const;

 private:
  struct Share {
    std::uint64_t next = 0, end = 0;  // [next, end): not yet claimed
    std::optional<std::size_t> from;
  };
  mutable std::mutex mutex_;
  std::vector<Share> shares_;
  std::uint64_t min_taken_;
};

}  // namespace fw::exports
