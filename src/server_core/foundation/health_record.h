#pragma once

// The server's health record: 72 bytes in shared memory that orvo_server
// writes and orvo_healthd only reads. Three 24-byte entries; every field is
// a signed 64-bit little-endian value; times are whole seconds of the
// system clock since the Unix epoch. A reporter that opens the record sets
// all of it to 0 first.

#include <cstddef>
#include <cstdint>

namespace foundation {

// Shared-memory source name of the record (see platform::SharedMemory).
inline constexpr const char* kHealthRecordSourceName = "MarrowServerHealthStateSource";

enum class HealthEntryKind : int64_t {
    None = 0,
    MainLoop = 1,
    Engine = 2,
    Startup = 3,
};

struct HealthEntry {
    int64_t kind;
    // Main loop: last heartbeat. Start-up: last start-up report.
    // Engine: start of the latest operation.
    int64_t time;
    // Engine: end of that operation, 0 while it runs. Otherwise 0.
    int64_t endTime;
};

struct HealthRecord {
    HealthEntry mainLoop;
    HealthEntry startup;
    HealthEntry engine;
};

inline constexpr size_t kHealthRecordSize = 72;

static_assert(sizeof(HealthEntry) == 24);
static_assert(sizeof(HealthRecord) == kHealthRecordSize);
static_assert(offsetof(HealthRecord, mainLoop) + offsetof(HealthEntry, kind) == 0);
static_assert(offsetof(HealthRecord, mainLoop) + offsetof(HealthEntry, time) == 8);
static_assert(offsetof(HealthRecord, startup) + offsetof(HealthEntry, kind) == 24);
static_assert(offsetof(HealthRecord, startup) + offsetof(HealthEntry, time) == 32);
static_assert(offsetof(HealthRecord, engine) + offsetof(HealthEntry, kind) == 48);
static_assert(offsetof(HealthRecord, engine) + offsetof(HealthEntry, time) == 56);
static_assert(offsetof(HealthRecord, engine) + offsetof(HealthEntry, endTime) == 64);

// Byte offsets of the fields, for readers that copy the record field by field.
inline constexpr size_t kHealthMainLoopKindOffset = 0;
inline constexpr size_t kHealthMainLoopTimeOffset = 8;
inline constexpr size_t kHealthStartupKindOffset = 24;
inline constexpr size_t kHealthStartupTimeOffset = 32;
inline constexpr size_t kHealthEngineKindOffset = 48;
inline constexpr size_t kHealthEngineStartOffset = 56;
inline constexpr size_t kHealthEngineEndOffset = 64;

}  // namespace foundation
