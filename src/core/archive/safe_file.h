#pragma once

#include <sys/types.h>

#include <QString>

namespace morvane {

// The system's text for an errno value, and for the current errno, for messages.
QString system_text(int code);
QString errno_text();
// Throws FileSystemError "path: the system's text" for the current errno.
[[noreturn]] void throw_errno(const QString& path);
// open(2), retried while a signal interrupts it.
int open_retrying(const char* path, int flags, mode_t mode = 0);

// The hidden temporary file a save writes beside `target`:
// "." + file name + "." + process id + "." + 32 hexadecimal digits + ".tmp". A long file name is
// cut (at a character boundary) so that the whole, with room for 7 more characters, stays
// within the file system's name limit.
QString temporary_save_path(const QString& target);

// Removes the temporary files that saves of `target` (and copies to its backup) left behind
// when their process ended without cleaning up: those whose process id names no running process.
void remove_stale_temporaries(const QString& target);

// The file that `path` names once symbolic links at its last component are followed (a relative
// link resolves against the link's folder); `path` itself when it is no link or does not exist.
// Throws ArchiveError for a loop of links.
QString resolve_links(const QString& path);

// The backup of `target`: its file name + ".bak" in the same folder, the name cut (at a
// character boundary) when the whole would exceed the file system's name limit.
QString backup_path(const QString& target);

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

// Drops the cached pages of a file that is not going to be read (written to disk already), so
// that the memory is free again; the file is untouched. Failures are ignored.
void drop_cached_pages(const QString& path);

// Removes a file if it exists; failures are ignored.
void remove_quietly(const QString& path);

} // namespace morvane
