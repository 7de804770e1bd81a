#pragma once

// One record of the edit history behind a small interface, so that a kind of record is one
// file: its data, how it applies either way, what it weighs and whether it still applies. A
// kind's file derives its record from UndoRecordOf<Data> and names it in UndoRecordKind<Data>;
// an UndoCommand is then made from the bare data.

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace morvane {

class RasterProject;

enum class HistorySide { Before, After };

class UndoRecord {
public:
    virtual ~UndoRecord() = default;

    // Writes one side into the project; the views follow from its notices. False, changing
    // nothing, when the record cannot be applied (a stored state that no longer reads).
    virtual bool apply(RasterProject& project, HistorySide side) const = 0;
    // Whether the project still holds what the record is about (its layer, for instance).
    virtual bool applies_to(const RasterProject& project) const = 0;
    // The bytes the record holds (see PayloadEstimate); taken once, when the record is pushed.
    virtual std::size_t byte_estimate() const = 0;
    // The frame the record belongs to, when it names one.
    virtual std::optional<int> frame() const { return std::nullopt; }
    // Whether the record restores drawings through the project's saved archive, which a save
    // replaces.
    virtual bool archive_dependent() const { return false; }
};

// The record of a kind carrying `Data`, which stays readable through UndoCommand::get.
template <typename Data>
class UndoRecordOf : public UndoRecord {
public:
    explicit UndoRecordOf(Data value) : data(std::move(value)) { }
    const Data data;
};

// Names the record kind of a data type: specialised once, in the kind's own file.
template <typename Data>
struct UndoRecordKind;

// A record as the history passes it around: immutable once made, so copies share it.
class UndoCommand {
public:
    // Implicit: editors hand their records over as bare data.
    template <typename Data, typename Kind = typename UndoRecordKind<std::decay_t<Data>>::type>
    UndoCommand(Data&& data)
        : _record(std::make_shared<const Kind>(std::forward<Data>(data)))
    {
    }

    const UndoRecord& record() const { return *_record; }

    // The record's data when it is of the kind carrying `Data`, else null.
    template <typename Data>
    const Data* get_if() const
    {
        const auto* typed = dynamic_cast<const UndoRecordOf<Data>*>(_record.get());
        return typed ? &typed->data : nullptr;
    }
    template <typename Data>
    const Data& get() const
    {
        if (const Data* data = get_if<Data>())
            return *data;
        throw std::bad_cast();
    }
    template <typename Data>
    bool holds() const
    {
        return get_if<Data>() != nullptr;
    }

private:
    std::shared_ptr<const UndoRecord> _record;
};

// One side of the record written into the project, when it still applies there.
inline bool apply_undo_to_project(RasterProject& project, const UndoCommand& command, HistorySide side)
{
    return command.record().applies_to(project) && command.record().apply(project, side);
}

} // namespace morvane
