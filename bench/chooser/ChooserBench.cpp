// The station chooser with 10 000 stations in 3 phone books:
//   init_station_list   rebuilding the tree (InitStationList)
//   filter_keystroke    one typed filter character and the rebuild it starts
// each against filling a plain QTreeWidget with the same folder and station
// rows (goal: within 2x of the plain tree). Settings and data live in a
// temporary folder removed afterwards; the chooser is not shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "choosestation.h"
#include "inipath.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

constexpr int kBooks = 3;
constexpr int kStations = 10000;
const char kFilterKey = '7';

struct Workspace {
    std::string dir;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<choosestation> chooser;

    Workspace() {
        char pattern[] = "/tmp/vexa_chooser_benchXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const char* sub : {"home", "config", "data", "runtime"})
            QDir().mkpath(QString::fromStdString(dir + "/" + sub));
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
        QFile::setPermissions(QString::fromStdString(dir + "/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        static int argc = 1;
        static char name[] = "bench_chooser";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        settings = std::make_unique<QSettings>(QString::fromStdString(dir + "/config/v4all.conf"), QSettings::IniFormat);
        inisettings = settings.get();
        inipath = QString::fromStdString(dir + "/data/com.quorvan.v4all/");

        chooser = std::make_unique<choosestation>();
        phonebookIO* books = chooser->phonebooks();
        books->initPhonebooks();
        const int perBook = kStations / kBooks;
        for (int b = 0; b < kBooks; ++b) {
            const int count = b == kBooks - 1 ? kStations - perBook * (kBooks - 1) : perBook;
            QByteArray csv = "profile,Server,Protocol,Encoder,\n\r";
            for (int i = 0; i < count; ++i)
                csv += "Station " + QByteArray::number(b) + "-" + QByteArray::number(i) + ",192.0.2." +
                       QByteArray::number(i % 250) + ":5004,rtp,G722,\n\r";
            const QString file = QStringLiteral("book%1.csv").arg(b);
            books->LoadPhonebookFromData(csv, file, file);
        }
    }
    ~Workspace() {
        chooser.reset();
        inisettings = nullptr;
        settings.reset();
        QDir(QString::fromStdString(dir)).removeRecursively();
    }

    // The rows of the books whose names contain filter, as the chooser shows them.
    struct Row {
        QString name;
        int key;
    };
    std::vector<std::vector<Row>> rows(const QString& filter) const {
        std::vector<std::vector<Row>> out;
        const phonebookIO* books = chooser->phonebooks();
        for (int b = 0; b < books->phonebookCount; ++b) {
            const PhoneBook& book = *books->phonebooks[b];
            std::vector<Row> rowsOfBook;
            for (int i = 0; i < book.count; ++i) {
                const QString name = QString::fromUtf8(book.stations[i]->name);
                if (name.contains(filter, Qt::CaseInsensitive)) rowsOfBook.push_back({name, (b << 16) | i});
            }
            out.push_back(std::move(rowsOfBook));
        }
        return out;
    }
};

// Made on first use, gone before the program ends (Qt must not outlive main).
std::unique_ptr<Workspace> shared;

Workspace& workspace() {
    if (!shared) shared = std::make_unique<Workspace>();
    return *shared;
}

// The same rows as the chooser's tree; a filtered list shows its folders open.
void fillPlainTree(QTreeWidget& tree, const std::vector<std::vector<Workspace::Row>>& rows, bool open) {
    tree.clear();
    for (size_t b = 0; b < rows.size(); ++b) {
        if (rows[b].empty()) continue;
        auto* folder = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("book %1").arg(b)});
        folder->setData(0, Qt::UserRole, static_cast<int>(b));
        for (const auto& row : rows[b]) {
            auto* item = new QTreeWidgetItem(folder, QStringList{row.name, QString(), QString()});
            item->setData(0, Qt::UserRole, row.key);
            item->setData(2, Qt::UserRole, qlonglong(0));
        }
        if (open) folder->setExpanded(true);
    }
    tree.resizeColumnToContents(0);
    tree.resizeColumnToContents(1);
    tree.resizeColumnToContents(2);
}

void BM_InitStationList(benchmark::State& state) {
    Workspace& w = workspace();
    w.chooser->filterEdit()->clear();
    for (auto _ : state) w.chooser->InitStationList(true);
    state.counters["folders"] = w.chooser->stationList()->topLevelItemCount();
}
BENCHMARK(BM_InitStationList)->Name("init_station_list/vexa")->Unit(benchmark::kMillisecond);

void BM_InitPlainTree(benchmark::State& state) {
    Workspace& w = workspace();
    const auto rows = w.rows(QString());
    QTreeWidget tree;
    tree.setColumnCount(3);
    for (auto _ : state) fillPlainTree(tree, rows, false);
}
BENCHMARK(BM_InitPlainTree)->Name("init_station_list/qtreewidget")->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State& state) {
    Workspace& w = workspace();
    QLineEdit* filter = w.chooser->filterEdit();
    for (auto _ : state) {
        state.PauseTiming();
        filter->clear();
        w.chooser->InitStationList(true);
        state.ResumeTiming();
        QTest::keyClick(filter, kFilterKey);
    }
}
BENCHMARK(BM_FilterKeystroke)->Name("filter_keystroke/vexa")->Unit(benchmark::kMillisecond);

void BM_FilterPlainTree(benchmark::State& state) {
    Workspace& w = workspace();
    const auto all = w.rows(QString());
    QTreeWidget tree;
    tree.setColumnCount(3);
    for (auto _ : state) {
        state.PauseTiming();
        fillPlainTree(tree, all, false);
        state.ResumeTiming();
        fillPlainTree(tree, w.rows(QString(QLatin1Char(kFilterKey))), true);
    }
}
BENCHMARK(BM_FilterPlainTree)->Name("filter_keystroke/qtreewidget")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
