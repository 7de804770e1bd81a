#pragma once

#include <QString>

namespace morvane {

// The hidden temporary file a save writes beside `target`:
// "." + file name + "." + process id + "." + 32 hexadecimal digits + ".tmp".
QString temporary_save_path(const QString& target);

// Claims `path` by creating it exclusively; never follows a planted file or link.
// Throws ArchiveError when the path exists or cannot be created.
void create_exclusive(const QString& path);

// Flushes a written file to disk. Throws ArchiveError on failure.
void sync_file(const QString& path);

// Flushes a folder's entries to disk where the platform allows it; failures are ignored.
void sync_folder(const QString& folder);

// Makes `backup` a copy of `target` (a hard link when the file system allows it) while
// `target` stays in place. Any earlier backup is replaced. Throws ArchiveError on failure.
void keep_backup(const QString& target, const QString& backup);

// Renames `from` over `to` in one atomic step. Throws ArchiveError on failure.
void replace_file(const QString& from, const QString& to);

// Removes a file if it exists; failures are ignored.
void remove_quietly(const QString& path);

} // namespace morvane
