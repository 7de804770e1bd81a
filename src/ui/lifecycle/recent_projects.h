#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace morvane {

inline constexpr int RECENT_PROJECT_LIMIT = 50;

// The path with the platform's separators, repeated separators and "." segments removed;
// ".." and links are left as they are.
QString recent_normal_form(const QString& path);

// The stored `recentProjects` value as a list: a single text is a one-entry list, nothing is
// an empty one.
QStringList stored_recent_projects(const QVariant& value);

// `path` at the front of `recent`, without empty entries or other copies of it, at most
// RECENT_PROJECT_LIMIT entries. The path is taken as given (see recent_normal_form).
QStringList with_recent_project(const QStringList& recent, const QString& path);

// Where the project file dialogs start: the current project's folder, else the folder of the most
// recent entry of `recent` whose folder still exists, else the user's documents folder (the home
// folder when the system names none).
QString project_dialog_folder(const QString& project_path, const QStringList& recent);

// The file a "Save As" writes: the chosen name with ".morvane2d" appended unless it ends so
// already, in any case.
QString save_as_path(const QString& chosen);

} // namespace morvane
