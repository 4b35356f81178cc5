#include "EditorSettings.h"

#include <QSettings>

#include "Edit.h"
#include "inisettings.h"
#include "xplatform.h"

namespace editorsettings {

namespace {
QVariant read(const char* key, const QVariant& fallback) {
    return inisettings ? inisettings->value(key, fallback) : fallback;
}
void write(const char* key, const QVariant& value) {
    if (inisettings) inisettings->setValue(key, value);
}
}  // namespace

QRect geometry() { return read(kGeometry, QRect(QPoint(0, 20), QPoint(800, 600))).toRect(); }
void setGeometry(const QRect& rect) { write(kGeometry, rect); }
QByteArray splitterState() { return read(kSplitter, QByteArray()).toByteArray(); }
void setSplitterState(const QByteArray& state) { write(kSplitter, state); }
int sortColumn() { return read(kSortColumn, SORT_COLUMN_DEFAULT).toInt(); }
int sortOrder() { return read(kSortOrder, SORT_ORDER_DEFAULT).toInt(); }
void setSort(int column, int order) {
    write(kSortColumn, column);
    write(kSortOrder, order);
}
int leavePolicy() { return read(kOnLeavingEditor, EDIT_LEAVE_ASK).toInt(); }
void setLeavePolicy(int policy) { write(kOnLeavingEditor, policy); }
QString musicDir() {
    return read(kMusicDir, platform.WritableLocation(xplatform::MusicLocation, QString())).toString();
}
void setMusicDir(const QString& folder) { write(kMusicDir, folder); }

}  // namespace editorsettings
