#pragma once

#include <map>
#include <memory>

#include <QByteArray>
#include <QString>

#include "core/project/lazy_frame_store.h"
#include "core/util/errors.h"

namespace morvane::test {

// Archives held in memory, path -> entry name -> bytes; counts how often one is opened.
class FakeArchives {
public:
    std::map<QString, std::map<QString, QByteArray>> archives;
    int opens = 0;

    // The source a store reads the fake archive at `path` through.
    FrameArchiveSourcePtr source(const QString& path)
    {
        return std::make_shared<FrameArchiveSource>(path, [this](const QString& at) -> std::unique_ptr<FrameArchiveReader> {
            const auto found = archives.find(at);
            if (found == archives.end())
                throw ArchiveError(QStringLiteral("cannot open ") + at);
            ++opens;
            return std::make_unique<Reader>(found->second);
        });
    }

private:
    class Reader : public FrameArchiveReader {
    public:
        explicit Reader(const std::map<QString, QByteArray>& entries) : _entries(entries) { }
        QByteArray read_entry(const QString& name) override
        {
            const auto found = _entries.find(name);
            if (found == _entries.end())
                throw ArchiveError(QStringLiteral("missing entry ") + name);
            return found->second;
        }

    private:
        const std::map<QString, QByteArray>& _entries;
    };
};

} // namespace morvane::test
