/*
 * Registers the meeting endpoints: the collection, a single meeting, and the transcript, notes,
 * outputs and other resources below it. One handler object serves them all and lives as long as
 * the routes do.
 */
#include "routes.h"

#include "meeting_handlers.h"
#include "router.h"

namespace quillory::backend {

void registerMeetingRoutes(Router &router, ServiceContext &context)
{
    const auto meetings = std::make_shared<MeetingHandlers>(context);
    router.add("GET", "/api/v1/meetings", meetings, &MeetingHandlers::list);
    router.add("POST", "/api/v1/meetings", meetings, &MeetingHandlers::create);
    // GET, PATCH and DELETE share this pattern; a PUT on the same path finds no handler but sets
    // pathKnown, which separates 405 from 404.
    router.add("GET", "/api/v1/meetings/{id}", meetings, &MeetingHandlers::get);
    router.add("PATCH", "/api/v1/meetings/{id}", meetings, &MeetingHandlers::patch);
    router.add("DELETE", "/api/v1/meetings/{id}", meetings, &MeetingHandlers::remove);
    router.add("GET", "/api/v1/meetings/{id}/transcript", meetings, &MeetingHandlers::transcript);
    // The names in braces become the keys of the match's params, here "id" and "segmentId", so
    // renaming one changes what the handler must look up.
    router.add("PATCH", "/api/v1/meetings/{id}/transcript/{segmentId}", meetings, &MeetingHandlers::patchSegment);
    router.add("GET", "/api/v1/meetings/{id}/notes", meetings, &MeetingHandlers::notes);
    router.add("PATCH", "/api/v1/meetings/{id}/notes/{notesId}", meetings, &MeetingHandlers::patchNotes);
    router.add("GET", "/api/v1/meetings/{id}/outputs", meetings, &MeetingHandlers::outputs);
    router.add("PATCH", "/api/v1/meetings/{id}/outputs/{outputId}", meetings, &MeetingHandlers::patchOutput);
    router.add("GET", "/api/v1/meetings/{id}/context", meetings, &MeetingHandlers::context);
    router.add("POST", "/api/v1/meetings/{id}/generate", meetings, &MeetingHandlers::generate);
    router.add("POST", "/api/v1/meetings/{id}/export", meetings, &MeetingHandlers::exportDocument);
}

} // namespace quillory::backend
