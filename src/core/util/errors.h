#pragma once

#include <stdexcept>

#include <QString>

namespace morvane {

// Failures that carry a user-readable message. Commands catch them and show the text.
class MorvaneError : public std::runtime_error {
public:
    explicit MorvaneError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) { }
    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

// A value from outside data that cannot be converted to what the field needs.
class ConversionError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// A layer id that names no layer.
class UnknownLayerError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// Pixels edited or assigned on a text layer.
class TextLayerError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// Pixels edited or assigned on a layer that is locked, directly or through its group.
class LockedLayerError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// A key's drawing that the saved archive no longer provides.
class MissingFrameDataError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// A project archive that cannot be read, written or verified.
class ArchiveError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// An entry of an archive that is there but whose bytes cannot be read back: damaged data, a
// checksum that does not match, or more than the reader takes.
class DamagedEntryError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// A file system call that failed while an archive was written; `code` is the errno it left,
// so that the save can tell in plain words what is wrong.
class FileSystemError : public ArchiveError {
public:
    FileSystemError(const QString& message, int code) : ArchiveError(message), _code(code) { }
    int code() const noexcept { return _code; }

private:
    int _code;
};

// A written archive that failed its read-back check.
class ArchiveVerificationError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// Failures of the pose and shape library store.
class LibraryError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

} // namespace morvane
