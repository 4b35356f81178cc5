#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace {

// The detail view of Qt's own dialog (a native one has none).
const char kDetailView[] = "treeView";

// Every column as wide as its texts; the dialog grows, up to its screen's
// width, by what the view then lacks. Run again as folders load.
void fitColumns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QLatin1String(kDetailView));
    if (!view || !view->isVisible()) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column)) view->resizeColumnToContents(column);
    const int missing = header->length() - view->viewport()->width();
    if (missing > 0) {
        int width = dialog->width() + missing;
        if (const QScreen* screen = dialog->screen()) width = qMin(width, screen->availableGeometry().width());
        dialog->resize(width, dialog->height());
    }
    header->setStretchLastSection(true);
}

}  // namespace

int RunFileDialog(QFileDialog& dialog) {
    // Once shown (Qt's dialog makes its widgets then): fitted at once, and
    // again for each folder its model has loaded in the background.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] {
            if (auto* model = dialog.findChild<QFileSystemModel*>())
                QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                                 [&dialog] { fitColumns(&dialog); }, Qt::QueuedConnection);
            fitColumns(&dialog);
        },
        Qt::QueuedConnection);
    return dialog.exec();
}

QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (RunFileDialog(dialog) != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter) {
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (RunFileDialog(dialog) != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder) {
    QFileDialog dialog(parent, caption, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (RunFileDialog(dialog) != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}
