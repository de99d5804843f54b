/*
 * Connects three router commands to the job registry and turns each result into a shell answer.
 * Starting a job goes through validation first, so the registry sees resolved requests only;
 * status and cancel pass the job id straight on. The handlers hold the registry by reference.
 */
#include "media_mask_tracker/tracking_commands.h"

namespace fw::media_mask_tracker {

namespace {

// Moves either side of the result out, so the error text or the status record is handed over
// without a copy.
shell::Answer answer(std::expected<json::OrderedValue, std::string> status) {
  if (!status) return shell::answer_error(std::move(status.error()));
  return shell::Reply(std::move(*status));
}

}  // namespace

std::expected<void, std::string> register_commands(shell::Router& router, MediaMaskTrackingRegistry& registry) {
  router.register_record<StartMediaMaskTrackingRequest>("StartMediaMaskTrackingRequest", read_start_request);
  auto started = router.register_handler("start_media_mask_tracking", [&registry](shell::Call& call) -> shell::Answer {
    auto resolved = validate_media_mask_tracking_request(call.args.get<StartMediaMaskTrackingRequest>("request"));
    if (!resolved) return shell::answer_error(std::move(resolved.error()));
    return answer(registry.start(*resolved));
  });
  // The first registration that fails ends the setup, and its error goes to the caller.
  if (!started) return started;
  auto polled = router.register_handler("get_media_mask_tracking_status", [&registry](shell::Call& call) -> shell::Answer {
    return answer(registry.status(call.args.get<std::string>("jobId")));
  });
  if (!polled) return polled;
  return router.register_handler("cancel_media_mask_tracking", [&registry](shell::Call& call) -> shell::Answer {
    return answer(registry.cancel(call.args.get<std::string>("jobId")));
  });
}

}  // namespace fw::media_mask_tracker
