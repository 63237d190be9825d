// Which key frames a lane shows as pictures: one at the start of every
// segment, one beside every gap and one at every damage mark where they
// find room, then as many spread over the axis as fit, about one picture's slot
// (kThumbSlot) apart and never overlapping. Chosen from the model
// alone (the key frames read with the lanes); the pictures themselves are
// made afterwards, from these key frames only.
#pragma once

#include "report_model.h"

namespace zrsp_tool::report {

// Fills every lane's `thumbnails` (without pictures) from its key frames.
void PlanThumbnails(Report& report);

}  // namespace zrsp_tool::report
