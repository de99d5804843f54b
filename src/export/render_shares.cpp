/*
 * Splits output frames among windows and hands the back half of a long rest to a window that ran
 * out. A claim moves a window's front forward and a take-over pulls another window's end back;
 * both hold the same mutex, so a frame cannot be claimed and taken at once.
 */
#include "export/render_shares.h"

#include <algorithm>

namespace fw::exports {
namespace {

std::uint64_t rest_of(std::uint64_t next, std::uint64_t end) { return end - std::min(next, end); }

}  // namespace

RenderShares::RenderShares(const std::vector<FrameRange>& ranges, std::uint64_t min_taken)
    : min_taken_(std::max<std::uint64_t>(min_taken, 1)) {
  // An inverted range becomes an empty one.
  for (const FrameRange& r : ranges) shares_.push_back({r.begin, std::max(r.begin, r.end), std::nullopt});
}

bool RenderShares::claim(std::size_t window, std::uint64_t index) {
  std::lock_guard lock(mutex_);
  if (window >= shares_.size()) return false;
  Share& share = shares_[window];
  if (index >= share.end) return false;
  // A retry of an earlier frame does not move the front back.
  share.next = std::max(share.next, index + 1);
  return true;
}

std::uint64_t RenderShares::end_of(std::size_t window) const {
  std::lock_guard lock(mutex_);
  return window < shares_.size() ? shares_[window].end : 0;
}

std::optional<FrameRange> RenderShares::take_over(std::size_t window) {
  std::lock_guard lock(mutex_);
  if (window >= shares_.size()) return std::nullopt;
  std::optional<std::size_t> longest;
  std::uint64_t rest = 0;
  for (std::size_t v = 0; v < shares_.size(); ++v) {
    const std::uint64_t left = rest_of(shares_[v].next, shares_[v].end);
    if (v != window && (!longest || left > rest)) {
      longest = v;
      rest = left;
    }
  }
  if (!longest || rest < 2 * min_taken_) return std::nullopt;
  // The owner keeps the front half, where its page already is.
  Share& owner = shares_[*longest];
  // Rounded down: of the 29 frames in [31, 60) the taker gets [46, 60) and the owner keeps 15.
  const FrameRange taken{owner.end - rest / 2, owner.end};
  owner.end = taken.begin;
  // Overwrites the caller's own share, so call this only once its claims have run out.
  shares_[window] = {taken.begin, taken.end, longest};
  return taken;
}

std::optional<std::size_t> RenderShares::taken_from(std::size_t window) const {
  std::lock_guard lock(mutex_);
  return window < shares_.size() ? shares_[window].from : std::nullopt;
}

}  // namespace fw::exports
