// The editor's playlist panel on real playlists: files dropped onto the
// panel, a drag inside it, deleting rows, renaming rows, following the
// playing entry, and rendering a playlist that mixes mono and stereo.
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <cstring>

#include "DropList.h"
#include "EditorFixture.h"
#include "Envelope.h"
#include "PlaylistModel.h"
#include "playlist.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A path alone describes an entry without a part. writePlaylist looks only at start to decide, and
// uses end and total only when start is 0 or more.
struct Entry {
    std::string path;
    int64_t start = -1;  // with end: the entry's part; -1: the file's own
    int64_t end = -1;
    int64_t total = 0;
};

// An ASSERT in here ends only this helper, not the calling test, which goes on with its own
// checks.
void writePlaylist(const std::string& path, const std::vector<Entry>& list) {
    std::vector<FileToPublish> entries(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Zeroed before the first field is set, so that an entry without a part keeps partCount 0
        // and a null parts pointer.
        std::memset(&entries[i], 0, sizeof(FileToPublish));
        ASSERT_TRUE(SetPublishPath(entries[i], q(list[i].path)));
        if (list[i].start >= 0) {
            // parts is an array on the heap, here of one element, and partCount has to match its
            // length.
            entries[i].parts = new PublishPart[1]{PublishPart{list[i].start, list[i].end}};
            entries[i].partCount = 1;
            entries[i].totalFrames = int32_t(list[i].total);
        }
    }
    playlist p;
    // The result is kept and checked only after the entries are released, so a failed write still
    // gives them back.
    const bool written = p.NewFile(q(path), int(entries.size()), entries.data());
    for (FileToPublish& e : entries) ReleaseFileToPublish(&e);
    ASSERT_TRUE(written);
}

// The three lists run in parallel: the same index in each belongs to the same playlist entry.
struct Stored {
    QStringList paths;
    QStringList names;
    std::vector<PublishPart> parts;  // {-1, -1} for an entry without one
};

// Loads the file with a playlist of its own, so the tests see what was saved rather than what the
// editor holds in memory. The values are copied out before that playlist goes out of scope. Only
// the first part of an entry is kept, and a load that yields no entries gives empty lists.
Stored readPlaylist(const std::string& path) {
    Stored s;
    playlist p;
    const int n = p.LoadFile(q(path), true);
    for (int i = 0; i < n; ++i) {
        const FileToPublish& e = p.entries()[i];
        s.paths << PublishPath(e);
        s.names << PublishDisplayName(e);
        s.parts.push_back(e.partCount > 0 ? e.parts[0] : PublishPart{-1, -1});
    }
    return s;
}

// Reads the text the view displays, top to bottom. Tests compare it with the names from
// readPlaylist to show that panel and file agree.
QStringList rowTexts(const PlaylistModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) rows << model.index(r, 0).data().toString();
    return rows;
}

// An editor on a playlist, answering NewPlayFile as the console and the
// controller do: an empty text re-reads the current play file at the entry
// the editor shows.
struct Panel {
    // Declared first and so destroyed last, after the editor that works on its files.
    EditorEnv env;
    std::unique_ptr<Edit> edit;
    QString playFile;
    PlaylistModel* model = nullptr;

    // Has to run before the other helpers: until then edit and model are null. model is only
    // borrowed from the editor and is valid as long as edit is.
    void open(const std::string& path) {
        edit = openEditor(path);
        playFile = q(path);
        answerAsConsole(*edit, playFile, true);
        model = edit->playlistModel;
    }
    // Changes the selection but not the current row, because select and clearSelection leave the
    // current index alone. The entry under edit therefore stays the same while other rows are
    // selected.
    void selectRows(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = edit->Playlistview->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A drop from outside as the window system delivers it.
    void dropFromOutside(const QList<QUrl>& urls) {
        // An item view receives its drag and drop events through the viewport, not through the
        // view widget itself.
        QWidget* target = edit->Playlistview->viewport();
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A drop only follows an enter that was accepted, so a refused one ends the helper before
        // the drop is sent.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
};

}  // namespace

// Uniqueness is a matter of names, not paths: the same recording may be listed several times, and
// a counter prefix tells its rows apart. The first entry carries a part, frames 4800 to 9600 of
// 96000, to show that parts move with their entries.
TEST(EditPlaylist, ThreeDropsOfOneFileGetUniqueRowsAndADragKeepsEachEntrysPart) {
    Panel w;
    const std::string intro = w.env.file("intro.wav");
    const std::string take = w.env.file("take1.wav");
    makeSine(intro, 2);
    makeSine(take, 3);
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, {{intro, 4800, 9600, 96000}});
    w.open(list);
    ASSERT_EQ(EDIT_OPEN_PLAYLIST, w.edit->m_openMode);
    ASSERT_EQ(1, w.model->rowCount());
    // Three separate drops, so each new name has to be checked against rows that are already in
    // the list.
    for (int i = 0; i < 3; ++i) w.dropFromOutside({QUrl::fromLocalFile(q(take))});
    EXPECT_EQ((QStringList{"intro.wav", "take1.wav", "1_take1.wav", "2_take1.wav"}), rowTexts(*w.model));
    Stored stored = readPlaylist(list);
    EXPECT_EQ((QStringList{q(intro), q(take), q(take), q(take)}), stored.paths);
    EXPECT_EQ((QStringList{"intro.wav", "take1.wav", "1_take1.wav", "2_take1.wav"}), stored.names);
    EXPECT_EQ(4, w.edit->m_entryCount);
    ASSERT_EQ(4u, stored.parts.size());
    EXPECT_EQ(4800, stored.parts[0].start);
    EXPECT_EQ(9600, stored.parts[0].end);

    // Drags inside the panel as the view performs them: the model's own drop
    // inserts a copy, then the row it came from is removed. Row 4 above row
    // 2 (both take1.wav), then row 1 to the end.
    const auto drag = [&](int from, int to) {
        // mimeData hands over a new object that the caller owns, hence the unique_ptr.
        std::unique_ptr<QMimeData> moved(w.model->mimeData({w.model->index(from, 0)}));
        ASSERT_TRUE(w.model->dropMimeData(moved.get(), Qt::MoveAction, to, 0, QModelIndex()));
        // The copy inserted at to pushes rows at or below it down by one. Dragging 3 to 1 leaves
        // the source at row 4, so from + 1 is removed; dragging 0 to 4 inserts below the source,
        // which stays at row 0.
        w.model->removeRow(from < to ? from : from + 1);
    };
    // Between insert and removal the list briefly holds 2_take1.wav twice, at rows 1 and 4. That
    // passing duplicate must not earn the moved row another prefix.
    drag(3, 1);
    EXPECT_EQ((QStringList{"intro.wav", "2_take1.wav", "take1.wav", "1_take1.wav"}), rowTexts(*w.model));
    EXPECT_EQ((QStringList{"intro.wav", "2_take1.wav", "take1.wav", "1_take1.wav"}), readPlaylist(list).names);
    drag(0, 4);
    const QStringList order{"2_take1.wav", "take1.wav", "1_take1.wav", "intro.wav"};
    EXPECT_EQ(order, rowTexts(*w.model));
    stored = readPlaylist(list);
    EXPECT_EQ(order, stored.names);
    EXPECT_EQ((QStringList{q(take), q(take), q(take), q(intro)}), stored.paths);
    ASSERT_EQ(4u, stored.parts.size());
    EXPECT_EQ(4800, stored.parts[3].start) << "the part goes with its entry";
    EXPECT_EQ(9600, stored.parts[3].end);
}

// Rows dragged or dropped while an entry is edited: that entry stays under
// edit with its undo history wherever its row goes; no leave question.
TEST(EditPlaylist, DragsAndDropsKeepTheEntryUnderEdit) {
    Panel w;
    const std::string intro = w.env.file("intro.wav");
    const std::string take = w.env.file("take1.wav");
    const std::string extra = w.env.file("extra.wav");
    makeSine(intro, 4);
    makeSine(take, 3);
    makeSine(extra, 1);
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, {{intro}, {take}});
    w.open(list);
    ASSERT_EQ(2, w.model->rowCount());
    // The drag below starts from this row, so the entry that moves is the one being edited.
    ASSERT_EQ(0, w.edit->m_currentIndex);
    selectMs(*w.edit, 1000, 2000);
    w.edit->on_DelAction();
    ASSERT_NEAR(3.0, soxiSeconds(intro), 1e-6);
    // One edit leaves two items on the undo stack; the same count is expected after the drags.
    ASSERT_EQ(2, w.edit->undoStack.items.size());
    const std::string edited = copyOf(intro, w.env.file("edited.wav"));

    // Watches from here on, so a question raised by the drag or the drop would show up in titles.
    BoxWatcher boxes;
    // Created after the opening and the edit, so it records only the starts that the changes to
    // the list cause.
    QSignalSpy started(w.edit.get(), &Edit::NewPlaylistStart);
    std::unique_ptr<QMimeData> moved(w.model->mimeData({w.model->index(0, 0)}));
    ASSERT_TRUE(w.model->dropMimeData(moved.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    // The copy went in at row 2, below the source, so the source is still row 0. Removing it moves
    // the edited entry up to row 1.
    w.model->removeRow(0);
    EXPECT_EQ((QStringList{"take1.wav", "intro.wav"}), readPlaylist(list).names);
    w.dropFromOutside({QUrl::fromLocalFile(q(extra))});
    EXPECT_EQ((QStringList{"take1.wav", "intro.wav", "extra.wav"}), rowTexts(*w.model));

    EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(", ").toStdString();
    EXPECT_EQ(1, w.edit->m_currentIndex);
    ASSERT_NE(nullptr, w.edit->m_currentEntry);
    EXPECT_EQ(q(intro), PublishPath(*w.edit->m_currentEntry));
    // The envelope must point at the very record the editor uses. Two different pointers would
    // mean that one of them still belongs to the list as it was before the change.
    EXPECT_EQ(w.edit->m_currentEntry, w.edit->env->shownRecord);
    EXPECT_EQ(2, w.edit->undoStack.items.size());
    // The first check shows that the edited file was not rewritten by the moves, the second that
    // the other entry did not take the edit in its place.
    EXPECT_TRUE(sameBytes(edited, intro));
    EXPECT_NEAR(3.0, soxiSeconds(take), 1e-6);
    // The console plays the entry under edit at its new place.
    ASSERT_FALSE(started.isEmpty());
    EXPECT_EQ(1, started.last().first().toInt());
    // Undo still brings back the unedited entry.
    w.edit->on_UndoAction();
    EXPECT_NEAR(4.0, soxiSeconds(intro), 1e-6);
}

// Only the enter event is sent, since the kind of file is judged there. The text file need not
// exist: its URL is enough.
TEST(EditPlaylist, DroppedFilesOfOtherKindsAreLeftToTheList) {
    Panel w;
    const std::string take = w.env.file("take1.wav");
    makeSine(take, 1);
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, {{take}});
    w.open(list);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(q(w.env.file("notes.txt")))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.edit->Playlistview->viewport(), &enter);
    // The flag stays false, so the panel does not claim the drag as files from outside, and
    // neither the rows nor the saved list change.
    EXPECT_FALSE(w.edit->Playlistview->externalDrop);
    EXPECT_EQ(1, w.model->rowCount());
    EXPECT_EQ(QStringList{q(take)}, readPlaylist(list).paths);
}

// current is the row expected to be under edit afterwards; before each deletion it is row 3.
TEST(EditPlaylist, DeleteRemovesTheSelectedRowsAndKeepsOne) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        QStringList left;
        int current;
    };
    // The current row follows its entry: with rows 1 and 2 gone, d.wav moves from 3 to 1. When the
    // current row itself is deleted, the new last row takes over, here 2. With every row selected,
    // d.wav is the one that remains.
    const Case cases[] = {
        {"second and third", {1, 2}, {"a.wav", "d.wav"}, 1},
        {"every row", {0, 1, 2, 3}, {"d.wav"}, 0},
        {"the last, while current", {3}, {"a.wav", "b.wav", "c.wav"}, 2},
        {"nothing selected", {}, {"a.wav", "b.wav", "c.wav", "d.wav"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel w;
        std::vector<Entry> entries;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            makeSine(w.env.file(name), 1);
            entries.push_back({w.env.file(name)});
        }
        const std::string list = w.env.file("show.lpl");
        writePlaylist(list, entries);
        w.open(list);
        ASSERT_EQ(4, w.model->rowCount());
        w.edit->Playlistview->setCurrentIndex(w.model->index(3, 0));
        ASSERT_EQ(3, w.edit->m_currentIndex);
        QItemSelectionModel* selection = w.edit->Playlistview->selectionModel();
        // Making row 3 current also selected it. Without clearing, it would be deleted along with
        // the rows of the case.
        selection->clearSelection();
        for (int row : c.selected)
            selection->select(w.model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Set up after the row change above, which may itself open a file, so that only the
        // deletion is counted.
        QSignalSpy opened(w.edit.get(), &Edit::NewPlayFile);
        w.edit->on_TrashcanAction();
        EXPECT_EQ(c.left, rowTexts(*w.model));
        QStringList leftPaths;
        for (const QString& name : c.left) leftPaths << q(w.env.file(name.toStdString()));
        EXPECT_EQ(leftPaths, readPlaylist(list).paths);
        EXPECT_EQ(int(c.left.size()), w.edit->m_entryCount);
        EXPECT_EQ(c.current, w.edit->m_currentIndex);
        EXPECT_EQ(c.current, w.edit->Playlistview->currentIndex().row());
        // However many rows go, the list is opened again just once, and not at all when nothing
        // was selected.
        EXPECT_EQ(c.selected.empty() ? 0 : 1, opened.count());
        // Must be down again once the deletion is over, even in the cases that keep a row or
        // remove none.
        EXPECT_FALSE(w.edit->m_removingRows);
        // The recordings themselves stay.
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) EXPECT_TRUE(QFile::exists(q(w.env.file(name))));
    }
}

// The only row is selected and deletion requested, yet row, saved entry and recording all remain:
// a playlist is not emptied this way.
TEST(EditPlaylist, OneRowIsNeverDeleted) {
    Panel w;
    const std::string take = w.env.file("take1.wav");
    makeSine(take, 1);
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, {{take}});
    w.open(list);
    w.selectRows({0});
    w.edit->on_TrashcanAction();
    EXPECT_EQ(QStringList{"take1.wav"}, rowTexts(*w.model));
    EXPECT_EQ(QStringList{q(take)}, readPlaylist(list).paths);
    EXPECT_TRUE(QFile::exists(q(take)));
}

TEST(EditPlaylist, RenamedRowsKeepUniqueNamesAndACancelledQuestionChangesNothing) {
    Panel w;
    const std::string a = w.env.file("a.wav");
    const std::string b = w.env.file("b.wav");
    makeSine(a, 1);
    makeSine(b, 2);
    const std::string list = w.env.file("show.lpl");
    // The first entry has a part, the first 24000 of 48000 frames, so a rename that rebuilt the
    // entry from its path alone would be noticed.
    writePlaylist(list, {{a, 0, 24000, 48000}, {b}});
    w.open(list);
    w.edit->Playlistview->setCurrentIndex(w.model->index(0, 0));
    QSignalSpy asked(w.edit.get(), &Edit::ChooseName);

    // The question offers the row's name; a cancelled question calls no
    // slot, and an empty answer is no name: neither changes anything.
    w.edit->on_RenameAction();
    ASSERT_EQ(1, asked.count());
    // takeFirst also empties the spy. The signal carries the receiver and the slot as text, so
    // whoever asks the question can call the answer back without knowing the editor.
    const QList<QVariant> question = asked.takeFirst();
    EXPECT_EQ(static_cast<const QObject*>(w.edit.get()), question.at(0).value<const QObject*>());
    // Compared as text, because equal slot strings need not share one address.
    EXPECT_STREQ(SLOT(onNameRenamed(QString, QString)), question.at(1).value<const char*>());
    EXPECT_EQ("Rename", question.at(2).toString());
    EXPECT_EQ("New Name", question.at(3).toString());
    EXPECT_EQ("Rename the playlist item", question.at(4).toString());
    EXPECT_EQ("a.wav", question.at(5).toString());
    EXPECT_EQ("", question.at(6).toString());
    const std::string before = copyOf(list, w.env.file("before.lpl"));
    w.edit->onNameRenamed(QString(), QString());
    EXPECT_EQ((QStringList{"a.wav", "b.wav"}), rowTexts(*w.model));
    EXPECT_TRUE(sameBytes(before, list));

    // The renames build on each other: each starts from the rows the one before it left. In the
    // third, 1_Opening is taken by row 1, so another prefix goes in front and gives 1_1_Opening.
    const struct {
        int row;
        QString answer;
        QStringList rows;
    } renames[] = {
        {0, "Opening", {"Opening", "b.wav"}},
        {1, "Opening", {"Opening", "1_Opening"}},     // taken by the other row
        {0, "1_Opening", {"1_1_Opening", "1_Opening"}},
        {1, "1_Opening", {"1_1_Opening", "1_Opening"}},  // its own name: unchanged
    };
    for (const auto& r : renames) {
        SCOPED_TRACE(r.answer.toStdString());
        // The answer names no row; it applies to whichever row is current.
        w.edit->Playlistview->setCurrentIndex(w.model->index(r.row, 0));
        w.edit->onNameRenamed(r.answer, QString());
        EXPECT_EQ(r.rows, rowTexts(*w.model));
        const Stored stored = readPlaylist(list);
        EXPECT_EQ(r.rows, stored.names);
        EXPECT_EQ((QStringList{q(a), q(b)}), stored.paths);
        ASSERT_EQ(2u, stored.parts.size());
        EXPECT_EQ(24000, stored.parts[0].end) << "a rename keeps the entry's part";
    }

    // A rename typed into the list follows the same rule; emptied, the row
    // takes its name back.
    w.model->setData(w.model->index(0, 0), "1_Opening");
    // Row 0 asked for 1_Opening, which row 1 holds, so it was given a prefix and ended up with the
    // name it already had.
    EXPECT_EQ((QStringList{"1_1_Opening", "1_Opening"}), rowTexts(*w.model));
    w.model->setData(w.model->index(1, 0), "Close");
    // By now row 1 is called Close, so row 0 shows that an emptied name brings back the old one
    // and not a newly made one.
    w.model->setData(w.model->index(0, 0), "");
    EXPECT_EQ((QStringList{"1_1_Opening", "Close"}), rowTexts(*w.model));
    EXPECT_EQ((QStringList{"1_1_Opening", "Close"}), readPlaylist(list).names);

    // A later change of the panel matches every entry by its new name.
    w.dropFromOutside({QUrl::fromLocalFile(q(a))});
    // a.wav is free as a name again since row 0 was renamed, so the new row gets it without a
    // prefix although both rows play the same file. The part must stay with the first of them.
    const Stored stored = readPlaylist(list);
    EXPECT_EQ((QStringList{"1_1_Opening", "Close", "a.wav"}), stored.names);
    ASSERT_EQ(3u, stored.parts.size());
    EXPECT_EQ(24000, stored.parts[0].end);
}

// Without a playlist the same action asks about the file itself, recognisable by the question's
// text at index 4.
TEST(EditPlaylist, RenameInSingleFileModeAsksForTheFileName) {
    Panel w;
    const std::string a = w.env.file("a.wav");
    makeSine(a, 1);
    w.open(a);
    QSignalSpy asked(w.edit.get(), &Edit::ChooseName);
    w.edit->on_RenameAction();
    ASSERT_EQ(1, asked.count());
    EXPECT_EQ("Rename the file", asked.first().at(4).toString());
    // A playlist item's answer has nothing to rename here.
    w.edit->onNameRenamed("x", QString());
    EXPECT_TRUE(QFile::exists(q(a)));
}

TEST(EditPlaylist, ThePlayingEntryBecomesTheCurrentRow) {
    Panel w;
    std::vector<Entry> entries;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        makeSine(w.env.file(name), 1);
        entries.push_back({w.env.file(name)});
    }
    const std::string list = w.env.file("show.lpl");
    writePlaylist(list, entries);
    w.open(list);
    QSignalSpy started(w.edit.get(), &Edit::NewPlaylistStart);
    w.edit->PlayListFileNrUpdated(2);
    EXPECT_EQ(2, w.edit->Playlistview->currentIndex().row());
    EXPECT_EQ(2, w.edit->m_currentIndex);
    // Following the playback also changes the file under edit, not just the highlighted row.
    EXPECT_EQ(q(w.env.file("c.wav")), w.edit->m_fileUnderEdit);
    // 3 is one past the last row of three. Numbers outside the list are ignored and leave row 2
    // current.
    for (int outside : {3, -1, 99}) {
        w.edit->PlayListFileNrUpdated(outside);
        EXPECT_EQ(2, w.edit->Playlistview->currentIndex().row()) << outside;
    }
    // The same entry again starts nothing new.
    const int starts = started.count();
    w.edit->PlayListFileNrUpdated(2);
    EXPECT_EQ(starts, started.count());
}

// Crosses both choices with both kinds of open entry, to show that the answer decides the channel
// count and the entry under edit does not.
TEST(EditPlaylist, MixedPlaylistRendersWithTheChosenChannelCount) {
    struct Case {
        int current;  // the entry open when rendering
        const char* press;
        int channels;
    };
    const Case cases[] = {{0, "Stereo", 2}, {1, "Mono", 1}, {0, "Mono", 1}, {1, "Stereo", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.press) + " with entry " + std::to_string(c.current));
        Panel w;
        const std::string mono = w.env.file("mono.wav");
        const std::string stereo = w.env.file("stereo.wav");
        makeSine(mono, 1, 440, 0, 1);
        makeSine(stereo, 2, 1000, 0, 2);
        const std::string list = w.env.file("mixed.lpl");
        writePlaylist(list, {{mono}, {stereo}});
        w.open(list);
        ASSERT_EQ(2, w.edit->m_entryCount);
        w.edit->Playlistview->setCurrentIndex(w.model->index(c.current, 0));
        // Confirms that the row change has really loaded the other entry: the first file is mono,
        // the second stereo.
        ASSERT_EQ(c.current == 0 ? 1 : 2, w.edit->m_currentEntry->channels);
        {
            // The watcher is given the button to press and must exist before the render starts,
            // because the question comes up during that call.
            BoxWatcher boxes(c.press);
            w.edit->newRendername("mixed_final", QString());
            EXPECT_EQ(QStringList{"Mixed mono/stereo"}, boxes.titles);
        }
        const PyWave out = readWithPython(w.env.file("mixed_final.wav"));
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(c.channels, out.channels);
        EXPECT_EQ(48000, out.rate);
        // Frames do not depend on the channel count, so 1 s of mono and 2 s of stereo give 144000
        // frames in each case.
        EXPECT_EQ(3 * 48000, out.frames);
    }
}

// The question comes before any output is created, so cancelling it leaves no file behind, not
// even an empty one.
TEST(EditPlaylist, MixedPlaylistRenderCancelledWritesNothing) {
    Panel w;
    const std::string mono = w.env.file("mono.wav");
    const std::string stereo = w.env.file("stereo.wav");
    makeSine(mono, 1, 440, 0, 1);
    makeSine(stereo, 1, 1000, 0, 2);
    const std::string list = w.env.file("mixed.lpl");
    writePlaylist(list, {{mono}, {stereo}});
    w.open(list);
    {
        BoxWatcher boxes;  // Escape: Cancel
        w.edit->newRendername("mixed_final", QString());
        EXPECT_EQ(QStringList{"Mixed mono/stereo"}, boxes.titles);
    }
    EXPECT_FALSE(QFile::exists(q(w.env.file("mixed_final.wav"))));
}
