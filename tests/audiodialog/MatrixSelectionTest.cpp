// The channel matrix: presses, its selection rules and restoring a stored
// mapping by channel name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <set>
#include <utility>

#include "DialogFixture.h"
#include "matrixSelection.h"

namespace {

using Cell = std::pair<int, int>;

std::set<Cell> selectedCells(const matrixSelection& m) {
    std::set<Cell> cells;
    for (QTableWidgetItem* item : m.selectedItems()) cells.insert({item->row(), item->column()});
    return cells;
}

QStringList labels(int rows) {
    QStringList names;
    for (int i = 0; i < rows; ++i) names.append(QString::number(i + 1));
    return names;
}

VexaAudioDevice stored(const QStringList& names) {
    VexaAudioDevice d;
    d.name = QStringLiteral("Device");
    for (int i = 0; i < names.size(); ++i) d.channels.append(AudioChannel{i, names.at(i)});
    return d;
}

struct WithApp {
    WithApp() { vexatest::testApplication(); }
};

struct Layout : WithApp {
    matrixSelection m;
    int accepted = 0;
    Layout(int rows, int columns, int direction, const QStringList& rowNames = {}, const QStringList& mapping = {}) {
        QObject::connect(&m, &matrixSelection::newSelectionAccepted, [this] { ++accepted; });
        // As the dialog's form sets it up: only the matrix selects cells.
        m.setSelectionMode(QAbstractItemView::NoSelection);
        m.setColumnCount(columns);
        m.InitAudioIO(rowNames.isEmpty() ? labels(rows) : rowNames, stored(mapping), direction);
    }
};

struct PressCase {
    const char* what;
    int direction;
    int rows;
    int columns;
    std::vector<Cell> presses;
    std::set<Cell> expected;
    int accepted;
};

TEST(MatrixSelection, PressesKeepTheRulesOfEachDirection) {
    const PressCase cases[] = {
        {"input: one row feeds two columns", 0, 4, 2, {{2, 0}, {2, 1}}, {{2, 0}, {2, 1}}, 2},
        {"output: the row's mark moves to the new column", 1, 4, 2, {{2, 0}, {2, 1}}, {{2, 1}}, 2},
        {"input: one row per column", 0, 4, 2, {{1, 0}, {3, 0}}, {{3, 0}}, 2},
        {"output: one row per column", 1, 4, 2, {{1, 0}, {3, 0}}, {{3, 0}}, 2},
        {"a second press clears the cell", 0, 4, 2, {{1, 1}, {1, 1}}, {}, 2},
        {"output: both rules at once", 1, 3, 3, {{0, 0}, {1, 1}, {0, 1}}, {{0, 1}}, 3},
        {"input 2x2: off the diagonal nothing happens", 0, 2, 2, {{0, 1}, {1, 0}}, {{0, 0}, {1, 1}}, 0},
        {"output 2x2: off the diagonal nothing happens", 1, 2, 2, {{1, 0}}, {{0, 0}, {1, 1}}, 0},
        {"2x2: the diagonal can be cleared", 1, 2, 2, {{1, 1}}, {{0, 0}}, 1},
        {"outside the table nothing happens", 0, 3, 2, {{5, 0}, {0, 7}}, {}, 0},
    };
    for (const PressCase& c : cases) {
        Layout layout(c.rows, c.columns, c.direction);
        for (const Cell& press : c.presses) emit layout.m.cellPressed(press.first, press.second);
        EXPECT_EQ(selectedCells(layout.m), c.expected) << c.what;
        EXPECT_EQ(layout.accepted, c.accepted) << c.what;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col) {
                auto* label = qobject_cast<QLabel*>(layout.m.cellWidget(r, col));
                if (!label) continue;
                const bool on = c.expected.count({r, col}) > 0;
                EXPECT_EQ(label->pixmap().width() == 24, on) << c.what << " cell " << r << "," << col;
            }
    }
}

TEST(MatrixSelection, AMouseClickOnACellReachesTheMatrixThroughItsLabel) {
    Layout layout(4, 2, 1);
    layout.m.resize(300, 300);
    layout.m.show();
    QLabel* label = qobject_cast<QLabel*>(layout.m.cellWidget(2, 1));
    ASSERT_NE(label, nullptr);
    // The labels take their cells' places once the table is laid out.
    const QRect cell = layout.m.visualItemRect(layout.m.item(2, 1));
    ASSERT_TRUE(vexatest::processUntil([&] { return label->isVisible() && label->geometry() == cell; }));
    const QPointF inside(label->width() / 2.0, label->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &release);
    EXPECT_EQ(selectedCells(layout.m), (std::set<Cell>{{2, 1}}));
    EXPECT_EQ(layout.accepted, 1);
}

struct RestoreCase {
    const char* what;
    int direction;
    QStringList rows;
    int columns;
    QStringList mapping;
    std::set<Cell> expected;
};

TEST(MatrixSelection, AStoredMappingIsRestoredByChannelName) {
    const RestoreCase cases[] = {
        {"names in another order", 0, {"Mic", "Line", "Aux"}, 2, {"Aux", "Mic"}, {{2, 0}, {0, 1}}},
        {"no name matches", 0, {"1", "2", "3"}, 2, {"L", "R"}, {}},
        {"names are case-sensitive", 0, {"l", "r", "c"}, 2, {"L", "R"}, {}},
        {"a 1x1 matrix with its channel", 0, {"Mono"}, 1, {"Mono"}, {{0, 0}}},
        {"fewer stored channels than columns", 1, {"1", "2", "3"}, 3, {"3"}, {{2, 0}}},
        {"repeated names: the first match", 0, {"L", "R", "L", "R"}, 2, {"L", "R"}, {{0, 0}, {1, 1}}},
        {"input: one row for two columns", 0, {"L", "R", "L", "R"}, 2, {"L", "L"}, {{0, 0}, {0, 1}}},
        {"output: the first match not yet taken",
         1,
         {"L", "R", "L", "R"},
         4,
         {"L", "R", "L", "R"},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"a 2x2 matrix is the diagonal whatever is stored", 0, {"L", "R"}, 2, {"R", "L"}, {{0, 0}, {1, 1}}},
    };
    for (const RestoreCase& c : cases) {
        Layout layout(c.rows.size(), c.columns, c.direction, c.rows, c.mapping);
        EXPECT_EQ(selectedCells(layout.m), c.expected) << c.what;
        EXPECT_EQ(layout.accepted, 0) << c.what;
        EXPECT_EQ(layout.m.verticalHeaderItem(0)->text(), c.rows.first()) << c.what;
    }
}

TEST(MatrixSelection, ANewLayoutReplacesTheOldCells) {
    Layout layout(4, 2, 0);
    emit layout.m.cellPressed(3, 1);
    layout.m.InitAudioIO(labels(2), stored({}), 1);
    EXPECT_EQ(layout.m.rowCount(), 2);
    EXPECT_EQ(layout.m.direction, 1);
    EXPECT_EQ(selectedCells(layout.m), (std::set<Cell>{{0, 0}, {1, 1}}));
    EXPECT_EQ(layout.m.item(0, 1), nullptr);
    EXPECT_EQ(layout.m.cellWidget(0, 1), nullptr);
    layout.m.setColumnCount(3);
    layout.m.InitAudioIO(labels(3), stored({}), 0);
    EXPECT_TRUE(selectedCells(layout.m).empty());
    EXPECT_NE(layout.m.cellWidget(0, 1), nullptr);
}

}  // namespace
