// Replacement global operator new and delete (every form) with a countdown:
// once armed, the Nth allocation fails, and with `persistent` every one after
// it too. Only the library's calls are armed, so the harness itself never
// sees a failure. The nothrow forms return null; the throwing forms, which
// the library must never use, abort.
#pragma once

#include <cstdint>

namespace zrsp_fuzz {

// Fail the `countdown`-th allocation made while armed (1 = the next one).
void ArmAllocationFailure(uint32_t countdown, bool persistent);
void DisarmAllocationFailure();
// Between library calls nothing is counted and nothing fails.
void PauseAllocationFailure();
void ResumeAllocationFailure();
// Allocations made while armed so far.
uint32_t ArmedAllocations();

}  // namespace zrsp_fuzz
