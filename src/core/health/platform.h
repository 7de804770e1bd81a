#pragma once

// The operating-system touch points of the health area, one implementation per platform in
// platform.cpp. Nothing here throws.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/health/memory.h"

namespace morvane::health_platform {

// Total and available physical memory; zeros when the platform does not tell.
MemorySnapshot measure_memory() noexcept;

// Hands free heap pages back to the system; 1 when some were released, else 0.
int release_heap() noexcept;

// The per-user base folder for program state (before the program's own folder name); empty when
// no home folder is known.
std::filesystem::path preferred_base_folder() noexcept;

// The system temporary folder; empty when unknown.
std::filesystem::path temporary_folder() noexcept;

// The per-user folder inside the temporary folder that may stand in for the data folder.
std::filesystem::path temporary_candidate() noexcept;

// Creates `folder` (with its parents) when missing and checks that it is a real folder of the
// current user; with `private_only` also that no one else has access to it. A folder this call
// creates gets owner-only access.
bool ensure_user_folder(const std::filesystem::path& folder, bool private_only) noexcept;

// Appends `record` with one write to `folder`/`name`, a file that is never followed through a
// link. A file larger than `rotate_above` bytes is first renamed to `previous_name` (links are
// not followed; a failed rotation still appends). `folder` itself is created owner-only when
// missing and must be a real folder of the current user. True when the record was written.
bool append_record(const std::filesystem::path& folder, const char* name, const char* previous_name,
                   std::uint64_t rotate_above, std::string_view record) noexcept;

// Makes the fatal signals (invalid memory access, bus error, illegal instruction, arithmetic
// error, abort) append a record to the file `name` in `folder` before the process ends as it
// would have: the record's time, the stack and "FatalSignal: <name>". The folder is opened here,
// once, and must be a real folder of the current user (not a link); the record is written
// relative to it, into a regular file that is never followed through a link, wherever the
// folder's path leads by then. The handler uses only async-signal-safe calls and never rotates
// the log. False when the folder cannot be used or no handler could be installed.
bool install_fatal_signal_recording(const std::filesystem::path& folder, const char* name) noexcept;

// The failure that ends the process has its record already (a terminate handler wrote it): the
// fatal signal that follows writes none.
void skip_fatal_signal_record() noexcept;

} // namespace morvane::health_platform
