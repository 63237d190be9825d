// Fixed sizes and thresholds shared by the engine, the parsers and the handle.
// The buffer sizes are the ones the public header promises hosts.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

// The handle's work buffer: held bytes plus one chunk must fit in it.
constexpr uint32_t kSharedBufferSize = ZRSP_MAX_CHUNK;
// Format 5 gathers its blocks in a buffer of its own, of this size.
constexpr uint32_t kBlockBufferSize = ZRSP_MAX_BLOCK_CHUNK;
// The engine holds fewer bytes than this for the next call without scanning.
constexpr int32_t kScanMinimum = 16;
// An incomplete frame with this many bytes behind its header is not carried.
constexpr uint32_t kCarryOverLimit = kSharedBufferSize / 2;
// Records a new frame queue starts with.
constexpr uint32_t kInitialRecords = 100;
// How far ahead of its cursor the engine asks for the data to be fetched
// (a hint: no result depends on it). Measured on frames of about 1 KiB read
// from main memory: 2, 4 and 8 KiB did about as well, 1 KiB and 32 KiB worse.
constexpr long kReadAhead = 2048;
// Frames longer than this are stepped over without their payload being
// asked for. Streaming a payload costs its length in bandwidth, skipping it
// one wait for the next header; 4, 8 and 16 KiB were measured, 8 did best
// both on streams of 1 to 2 KiB pictures and on D1 pictures of 10 to 30 KiB.
constexpr uint32_t kLargeFrame = 8192;
// Value of a scan accumulator that no start code can match.
constexpr uint32_t kNoCode = 0xFFFFFFFFu;

}  // namespace zrsp
