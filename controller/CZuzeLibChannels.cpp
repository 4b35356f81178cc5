// The channel count a list of files is rendered with.
#include <QMessageBox>
#include <QPushButton>

#include "CZuzeLib.h"
#include "CenterBox.h"
#include "FileToPublish.h"

namespace {
enum : int {
    CHANNELS_CANCELLED = 0,
    CHANNELS_MONO = 1,
    CHANNELS_STEREO = 2,
};
}  // namespace

// Files that agree give their own count; a list that mixes counts asks the
// user for mono or stereo (GUI thread, modal).
int CZuzeLib::CheckChannels(FileToPublish* list, int count) {
    if (!list || count <= 0) return CHANNELS_CANCELLED;
    bool same = true;
    for (int i = 1; i < count; ++i)
        if (list[i].channels != list[0].channels) same = false;
    if (same) return list[0].channels;
    QMessageBox box(QMessageBox::Question, tr("Mixed mono/stereo"),
                    tr("Playlist contains mono and stereo files. Do you want to render to a mono or stereo file ?"));
    QPushButton* mono = box.addButton(tr("Mono"), QMessageBox::AcceptRole);
    QPushButton* stereo = box.addButton(tr("Stereo"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    CenterBox(&box);
    box.exec();
    if (box.clickedButton() == mono) return CHANNELS_MONO;
    if (box.clickedButton() == stereo) return CHANNELS_STEREO;
    return CHANNELS_CANCELLED;
}
