// What render windows cost the machine: the resident size of their web processes, measured while a
// parallel export runs, and the machine's cores and free memory that bound the next export's window
// count. Any thread.
#pragma once

#include <cstdint>
#include <set>

namespace fw::exports {

// The pids of this process's WebKit web processes now.
std::set<int> web_process_ids();
// The largest resident size (bytes) among this process's web processes that are not in `known`.
std::uint64_t largest_new_web_process_bytes(const std::set<int>& known);

// The last measured resident size of one render window's web process; 1 GiB until one was measured.
std::uint64_t render_window_resident_bytes();
void note_render_window_resident_bytes(std::uint64_t bytes);

// Cores this process may run on (its affinity), and MemAvailable in bytes (0 when unknown).
std::uint32_t usable_cores();
std::uint64_t available_memory_bytes();

}  // namespace fw::exports
