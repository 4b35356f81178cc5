// The editor's settings keys, read and written only through these helpers
// (the leave policy is also part of the settings model). Without an open
// settings store the defaults hold and nothing is stored.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

namespace editorsettings {

inline constexpr char kGeometry[] = "Geometry/Editor";
inline constexpr char kSplitter[] = "Geometry/CSplitter6";
inline constexpr char kSortColumn[] = "Editor/sortColumn";
inline constexpr char kSortOrder[] = "Editor/sortOrder";
inline constexpr char kOnLeavingEditor[] = "Options/onLeavingEditor";
inline constexpr char kMusicDir[] = "Options/MusicDir";

enum : int {
    SORT_COLUMN_DEFAULT = 3,  // modification date
    SORT_ORDER_DEFAULT = 1,   // descending: newest first
};

QRect geometry();
void setGeometry(const QRect& rect);
QByteArray splitterState();
void setSplitterState(const QByteArray& state);
int sortColumn();
int sortOrder();
void setSort(int column, int order);
int leavePolicy();
void setLeavePolicy(int policy);
QString musicDir();
void setMusicDir(const QString& folder);

}  // namespace editorsettings
