// The process-wide state of the timeline transfer: the pending imports, the recording
// destinations and what editor pages may read of a chosen project, with the editor windows and the window shell they work through. The application
// makes one for the life of the process; tests make their own.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "editor/editor_system.h"
#include "editor_transfer/pending_imports.h"
#include "editor_transfer/project_read_scope.h"
#include "editor_transfer/transfer_windows.h"

namespace fw::editor_transfer {

// RECORDING_DESTINATIONS: destination window label → {"payload", "title"}. Short critical sections
// under one mutex; any thread.
class RecordingDestinations {
 public:
  void put(const std::string& label, json::Value entry);
  std::optional<json::Value> copy(const std::string& label) const;
  void remove(const std::string& label);
  bool contains(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, json::Value, std::less<>> entries_;  // guarded by mutex_
};

struct TransferSystem {
  TransferSystem(editor::EditorSystem& editors, TransferWindows& windows) : editors(editors), windows(windows) {}
  TransferSystem(const TransferSystem&) = delete;
  TransferSystem& operator=(const TransferSystem&) = delete;

  editor::EditorSystem& editors;
  TransferWindows& windows;
  PendingImports pending;
  RecordingDestinations destinations;
  ProjectReadScope project_reads;
};

}  // namespace fw::editor_transfer
