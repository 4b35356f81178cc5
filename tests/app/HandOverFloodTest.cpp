// Floods of links and files handed to the running window through its
// single-instance server, as other programs of the user or a stream of
// second starts would send them: file names with silent connections among
// them, SIP account links and phone-book addresses on a slow server. The
// window keeps answering: a click on the menu bar opens the menu within
// 100 ms of the window's own time, and a timer is never held for long, but
// for the storing of each loaded phone book. It asks one question or runs
// one load at a time with at most four waiting, drops the rest with a log
// line, keeps its memory and never nests a request inside another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the heap (its header is not installed with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "CZuzeLib.h"
#include "ImportFile.h"
#include "LocalHandOver.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "WebPeers.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

// A click opens a menu within this much of the window's own time.
constexpr qint64 kGoalMs = 100;
// A 20 ms timer is never held longer than this. Of its delays the time the
// thread waited for a processor is left out, but not the time it waited on
// a lock another thread held while that thread waited for one (the
// sanitizer's allocator takes one at every allocation): on a loaded
// machine that holds a tick now and then for a little over the click's
// goal. A read of a silent connection on the window's thread held it for
// seconds, and a nested question for as long as it stayed open.
constexpr qint64 kTickHeldMs = 300;
// The watch's timer; a click on the menu every kClickTicks of its ticks.
constexpr int kTickMs = 20;
constexpr int kClickTicks = 10;
// A click whose menu has not shown by then, with no question in between
// to take it, is lost.
constexpr qint64 kClickLostMs = 2000;
// Links of each kind in a flood. A second start gives up when the running
// program has not taken its connection within a second, as one may when the
// machine leaves the window's thread no processor for that long: a few of
// them may be lost that way, but not more.
constexpr int kFloodLinks = 5000;
constexpr int kMostGivenUp = kFloodLinks / 100;
// The live heap may grow by this much from the first thousand links of a
// flood to its end (each nested question of old took about 240 KB).
constexpr size_t kHeapGrowthBytes = 4 * 1024 * 1024;
// Storing a loaded phone book (read, enciphered, shown in the chooser and
// the console, reported in a box) is the window's own work and holds it
// for 100 to 500 ms in the sanitizer build on a loaded machine, once per
// load; loads that piled up would hold it for their sum.
constexpr qint64 kStoreBookMs = 1000;
// A question stays open this long before it is answered, so that requests
// pile up behind it.
constexpr int kAnswerAfterMs = 100;

// Under the address sanitizer the floods run in a test program of their own
// (this one again, set apart by this variable) whose sanitizer drains its
// quarantine of freed blocks in small batches and keeps the memory it has:
// by default it drains in large batches and hands memory back to the
// system now and then, each time stopping the thread it runs on for 100 to
// 400 ms on a loaded machine, which is none of the window's work.
constexpr char kFloodProgram[] = "VEXA_FLOOD_PROGRAM";
constexpr char kQuietSanitizer[] = ":quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
constexpr int kFloodProgramMs = 600000;

// Runs the current test in that program and reports its end; false where
// the test is to run here (in that program, or without the sanitizer).
bool ranInAProgramOfItsOwn() {
#if defined(__SANITIZE_ADDRESS__)
    if (qEnvironmentVariableIsSet(kFloodProgram)) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFloodProgram, "1");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + kQuietSanitizer);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool ended = run.waitForStarted() && run.waitForFinished(kFloodProgramMs);
    if (!ended) run.kill();
    run.waitForFinished(5000);
    const QByteArray output = run.readAll();
    // Its own measurements, shown here too.
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("[ flood    ]")) std::cout << line.toStdString() << std::endl;
    EXPECT_TRUE(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0) << output.toStdString();
    return true;
#else
    return false;
#endif
}

// How long the calling thread has waited for a processor so far, in ms
// (the kernel's scheduler statistics; 0 where it gives none).
qint64 processorWaitMs() {
    QFile stats("/proc/thread-self/schedstat");
    if (!stats.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// The bytes the process holds on its heap: the sanitizer's count where it
// runs (freed blocks it keeps back are not counted), else malloc's.
size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Log lines that say a request was dropped, counted (not kept: a flood
// writes thousands).
std::atomic<int> droppedLines{0};
QtMessageHandler previousHandler = nullptr;
void countDropped(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains("request was dropped")) ++droppedLines;
    else if (previousHandler) previousHandler(type, context, text);
}
struct DroppedLines {
    DroppedLines() {
        droppedLines = 0;
        previousHandler = qInstallMessageHandler(countDropped);
    }
    ~DroppedLines() { qInstallMessageHandler(previousHandler); }
};

// Watches the window's thread while a flood runs. Of each delay the time
// the thread only waited for a processor (the senders and whatever else
// runs load the machine) is left out: what is left is the time the window
// was held by its own work or waits. A 20 ms timer measures how late it
// comes; every tenth tick, while no question is open, a click is posted to
// the File menu's title and timed until the menu shows.
class WindowWatch : public QObject {
public:
    explicit WindowWatch(MainWindow* window) : window_(window), menu_(window->fileMenu()) {
        menu_->installEventFilter(this);
        sinceTick_.start();
        waitedAtTick_ = processorWaitMs();
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    ~WindowWatch() override {
        if (menu_) menu_->removeEventFilter(this);
    }
    void stop() { timer_.stop(); }
    // Called at every tick, for the test's own counts.
    std::function<void()> onTick;

    qint64 worstGapMs = 0;
    qint64 worstHeldMs = 0;
    int lateTicks = 0;
    int clicks = 0;
    int lostClicks = 0;
    qint64 worstClickMs = 0;
    qint64 worstClickHeldMs = 0;

    std::string report() const {
        return "timer: " + std::to_string(lateTicks) + " ticks over " + std::to_string(kGoalMs) +
               " ms late, the latest by " + std::to_string(worstGapMs) + " ms, held at most " +
               std::to_string(worstHeldMs) + " ms; menu: " + std::to_string(clicks) + " clicks, the slowest " +
               std::to_string(worstClickMs) + " ms, held at most " + std::to_string(worstClickHeldMs) + " ms, " +
               std::to_string(lostClicks) + " lost";
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == menu_ && event->type() == QEvent::Show && clickPending_) {
            clickPending_ = false;
            const qint64 took = sinceClick_.elapsed();
            ++clicks;
            worstClickMs = std::max(worstClickMs, took);
            worstClickHeldMs = std::max(worstClickHeldMs, took - (processorWaitMs() - waitedAtClick_));
            QTimer::singleShot(0, menu_, &QMenu::hide);
        }
        return false;
    }

private:
    void tick() {
        const qint64 gap = sinceTick_.restart();
        const qint64 waited = processorWaitMs();
        worstGapMs = std::max(worstGapMs, gap);
        worstHeldMs = std::max(worstHeldMs, gap - (waited - waitedAtTick_));
        waitedAtTick_ = waited;
        if (gap > kTickMs + kGoalMs) ++lateTicks;
        const bool questionOpen = QApplication::activeModalWidget() != nullptr;
        if (clickPending_) {
            // A question that opened meanwhile takes the click.
            clickMetQuestion_ = clickMetQuestion_ || questionOpen;
            if (sinceClick_.elapsed() > kClickLostMs) {
                clickPending_ = false;
                if (!clickMetQuestion_) ++lostClicks;
            }
        } else if (++ticks_ % kClickTicks == 0 && !questionOpen && !menu_->isVisible()) {
            click();
        }
        if (onTick) onTick();
    }

    void click() {
        QMenuBar* bar = window_->menuBar();
        const QPointF at = bar->actionGeometry(menu_->menuAction()).center();
        clickPending_ = true;
        clickMetQuestion_ = false;
        sinceClick_.start();
        waitedAtClick_ = processorWaitMs();
        // Posted, as the window system's events come: behind whatever the
        // window has still to do.
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonPress, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    MainWindow* window_;
    QPointer<QMenu> menu_;
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 waitedAtTick_ = 0;
    int ticks_ = 0;
    bool clickPending_ = false;
    bool clickMetQuestion_ = false;
    QElapsedTimer sinceClick_;
    qint64 waitedAtClick_ = 0;
};

// Second starts on a thread of their own: each message over a connection of
// its own, as LocalHandOver::sendToRunning sends it, one after the other.
class SecondStarts {
public:
    SecondStarts(int count, std::function<QByteArray(int)> message)
        : thread_(QThread::create([this, count, message = std::move(message)] {
              for (int i = 0; i < count; ++i)
                  if (LocalHandOver::sendToRunning(message(i))) ++handedOver;
              done = true;
          })) {
        thread_->start();
    }
    ~SecondStarts() { thread_->wait(); }
    std::atomic<int> handedOver{0};
    std::atomic<bool> done{false};

private:
    const std::unique_ptr<QThread> thread_;
};

// Answers each question (a message box or an import question) once it
// has been open kAnswerAfterMs; counts them and the most open at once.
class Answerer {
public:
    explicit Answerer(QMessageBox::StandardButton answer) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            mostOpen = std::max(mostOpen, shownWindows<QMessageBox>() + shownWindows<ImportFile>());
            // A question holds the window (modal) or not (a SIP account).
            QWidget* question = QApplication::activeModalWidget();
            if (!question) question = shownWindow<QMessageBox>();
            if (question != current_) {
                current_ = question;
                open_.start();
                if (question) {
                    ++asked;
                    if (auto* box = qobject_cast<QMessageBox*>(question)) texts << box->text();
                }
            }
            if (!question || open_.elapsed() < kAnswerAfterMs) return;
            if (auto* box = qobject_cast<QMessageBox*>(question)) {
                QAbstractButton* button = box->button(answer);
                if (button) button->click();
                else box->done(answer);
            } else if (auto* dialog = qobject_cast<QDialog*>(question)) {
                dialog->reject();
            }
            current_ = nullptr;
        });
        timer_.start();
    }
    int asked = 0;
    int mostOpen = 0;
    QStringList texts;

private:
    QTimer timer_;
    QPointer<QWidget> current_;
    QElapsedTimer open_;
};

class HandOverFloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        if ((elsewhere = ranInAProgramOfItsOwn())) return;
        freshProgramFiles();
        // The key pair of the stored credentials, made at their first use,
        // is there before the flood.
        Options::encrypt(QString("key made"));
        window = std::make_unique<MainWindow>(nullptr);
        window->show();
        ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    }
    void TearDown() override { window.reset(); }

    // Runs a flood of kFloodLinks messages from second starts: the first
    // thousand, a pause until the window has answered what it took (the
    // live heap is measured then), the rest, and again until answered.
    // settled tells when the window is done with what it took.
    void flood(const std::function<QByteArray(int)>& message, const std::function<bool()>& settled) {
        constexpr int kFirst = 1000;
        {
            SecondStarts first(kFirst, message);
            ASSERT_TRUE(vexatest::processUntil([&] { return first.done.load(); }, 300000));
            handedOver += first.handedOver;
        }
        ASSERT_TRUE(vexatest::processUntil(settled, 120000));
        heapAfterFirst = liveHeapBytes();
        {
            SecondStarts rest(kFloodLinks - kFirst, [&](int i) { return message(kFirst + i); });
            ASSERT_TRUE(vexatest::processUntil([&] { return rest.done.load(); }, 300000));
            handedOver += rest.handedOver;
        }
        ASSERT_TRUE(vexatest::processUntil(settled, 120000));
        heapAtEnd = liveHeapBytes();
    }

    // The clicks open the menu with the window held less than clickMs, the
    // timer is never held as long as tickMs; the live heap stays.
    void expectResponsive(const WindowWatch& watch, qint64 clickMs, qint64 tickMs) const {
        std::cout << "[ flood    ] " << watch.report() << "; live heap " << heapAfterFirst / 1024 << " KiB after 1000 links, "
                  << heapAtEnd / 1024 << " KiB after " << kFloodLinks << std::endl;
        EXPECT_LT(watch.worstHeldMs, tickMs) << watch.report();
        EXPECT_LT(watch.worstClickHeldMs, clickMs) << watch.report();
        EXPECT_GT(watch.clicks, 5) << watch.report();
        EXPECT_EQ(watch.lostClicks, 0) << watch.report();
        EXPECT_LT(heapAtEnd, heapAfterFirst + kHeapGrowthBytes)
            << "live heap after 1000 links " << heapAfterFirst << " bytes, after " << kFloodLinks << " "
            << heapAtEnd;
    }

    // The test ran in a program of its own.
    bool elsewhere = false;
    std::unique_ptr<MainWindow> window;
    int handedOver = 0;
    size_t heapAfterFirst = 0;
    size_t heapAtEnd = 0;
};

}  // namespace

// Other programs of the user flood the server: thousands of file names and
// hundreds of connections that send nothing. Each connection is read without
// holding the window and at most one import question is open at a time;
// what does not fit the short queue is dropped with a log line.
TEST_F(HandOverFloodTest, AFloodOfMessagesAndSilentConnectionsNeverHoldsTheWindow) {
    if (elsewhere) return;
    if (QStandardPaths::findExecutable("socat").isEmpty()) GTEST_SKIP() << "socat is needed";
    QSignalSpy handed(window.get(), &MainWindow::handOverRequested);
    const DroppedLines dropped;
    Answerer answerer(QMessageBox::Cancel);
    WindowWatch watch(window.get());

    const QString server = LocalHandOver::serverName();
    QProcess flood;
    flood.setProcessChannelMode(QProcess::MergedChannels);
    flood.start("bash", {"-c", QString("for i in $(seq 1 200); do (sleep 10 | socat -u - UNIX-CONNECT:'%1' 2>/dev/null) & "
                                       "done; seq 1 2000 | xargs -P 4 -I{} sh -c \"printf /flood/f{}.wav | "
                                       "socat -u - UNIX-CONNECT:'%1' 2>/dev/null\"; wait")
                                   .arg(server)});
    ASSERT_TRUE(flood.waitForStarted());
    ASSERT_TRUE(vexatest::processUntil([&] { return flood.state() == QProcess::NotRunning; }, 300000))
        << "the senders did not end";
    // The last silent connections run out.
    vexatest::processUntil([] { return false; }, 1500);
    watch.stop();

    std::cout << "[ flood    ] " << watch.report() << std::endl;
    EXPECT_LT(watch.worstHeldMs, kTickHeldMs) << watch.report();
    EXPECT_LT(watch.worstClickHeldMs, kGoalMs) << watch.report();
    EXPECT_EQ(watch.lostClicks, 0) << watch.report();
    EXPECT_LE(answerer.mostOpen, 1) << "questions inside questions";
    EXPECT_GT(answerer.asked, 0);
    EXPECT_GT(handed.count(), 0);
    EXPECT_GT(droppedLines.load(), 0) << "a full queue says so";
    EXPECT_TRUE(window->isVisible());

    // Afterwards a message is taken as before.
    handed.clear();
    ASSERT_TRUE(LocalHandOver::sendToRunning("/after/flood.wav"));
    ASSERT_TRUE(vexatest::processUntil([&] {
        return !handed.isEmpty() && handed.last().at(1).toString() == "/after/flood.wav";
    }));
}

// SIP account links each asked whether to replace the account: one question
// at a time, four waiting, the rest dropped (each used to open a box inside
// the last one until the stack ran out).
TEST_F(HandOverFloodTest, AFloodOfSipAccountLinksAsksOneQuestionAtATime) {
    if (elsewhere) return;
    inisettings->setValue("Options/eDefaultUser", Options::encrypt(QString("alice")));
    inisettings->sync();
    const DroppedLines dropped;
    Answerer answerer(QMessageBox::No);
    WindowWatch watch(window.get());
    const auto link = [](int i) { return QByteArray("vexa://sip_creds?user=u") + QByteArray::number(i) + "@127.0.0.1&pw=p"; };
    flood(link, [&] { return !shownWindow<QMessageBox>() && answerer.asked + droppedLines.load() == handedOver; });
    watch.stop();

    EXPECT_GE(handedOver, kFloodLinks - kMostGivenUp);
    expectResponsive(watch, kGoalMs, kTickHeldMs);
    EXPECT_EQ(answerer.mostOpen, 1) << "questions inside questions";
    EXPECT_GT(answerer.asked, 0);
    EXPECT_LT(answerer.asked, kFloodLinks / 10) << "the queue keeps four";
    EXPECT_EQ(answerer.asked + droppedLines.load(), handedOver) << "every link asked about or dropped, said";
    for (const QString& text : answerer.texts) EXPECT_TRUE(text.startsWith("Replace the SIP account with u"));
    EXPECT_EQ(Options::decrypt(inisettings->value("Options/eDefaultUser").toString()), "alice");

    // The queue takes the next link as before.
    const int asked = answerer.asked;
    ASSERT_TRUE(LocalHandOver::sendToRunning("vexa://sip_creds?user=carol@127.0.0.1&pw=p"));
    ASSERT_TRUE(vexatest::processUntil([&] { return answerer.asked == asked + 1; }));
    EXPECT_TRUE(answerer.texts.last().contains("carol@127.0.0.1"));
}

// Phone-book addresses on a server that takes a second to answer: one load
// at a time, waited for by nobody (each used to wait in a loop of its own
// inside the last one until the window crashed), four waiting, the rest
// dropped; each loaded book is reported.
TEST_F(HandOverFloodTest, AFloodOfPhonebookAddressesOnASlowServerLoadsOneAtATime) {
    if (elsewhere) return;
    const std::string dir = vexatest::makeTempDir("vexa-pbflood");
    pbtest::BookServer slow;
    ASSERT_TRUE(slow.start(dir, "slow", "127.0.0.1", ""));
    slow.serve("/slow.csv", bookOf("Slow Studio"), {}, 200, 1.0);
    const QString address = slow.base() + "/slow.csv";
    Answerer answerer(QMessageBox::Ok);
    // A first load sets the network's and TLS's back ends up, once.
    window->NewPhonebookURL(address);
    ASSERT_TRUE(vexatest::processUntil([&] { return answerer.asked == 1 && !QApplication::activeModalWidget(); }));
    answerer.texts.clear();
    slow.clearRequests();

    const DroppedLines dropped;
    WindowWatch watch(window.get());
    int mostReplies = 0;
    watch.onTick = [&] { mostReplies = std::max(mostReplies, window->phonebooks()->pendingReplyCount()); };
    QSignalSpy ended(window->phonebooks(), &phonebookIO::PhonebookLoadEnded);
    flood([&](int) { return address.toLatin1(); },
          [&] { return QApplication::activeModalWidget() == nullptr && ended.count() + droppedLines.load() == handedOver; });
    watch.stop();

    EXPECT_GE(handedOver, kFloodLinks - kMostGivenUp);
    // A click that meets the storing of a book waits for it, as the timer does.
    expectResponsive(watch, kStoreBookMs, kStoreBookMs);
    EXPECT_EQ(answerer.mostOpen, 1) << "boxes inside boxes";
    EXPECT_LE(mostReplies, 2) << "one book and its icons at a time";
    int bookRequests = 0;
    for (const QJsonObject& request : slow.requests())
        if (request.value("path").toString() == "/slow.csv") ++bookRequests;
    EXPECT_EQ(bookRequests, ended.count());
    EXPECT_GT(ended.count(), 0);
    EXPECT_LT(ended.count(), kFloodLinks / 10) << "the queue keeps four";
    EXPECT_EQ(ended.count() + droppedLines.load(), handedOver) << "every address loaded or dropped, said";
    for (const QList<QVariant>& end : ended) EXPECT_FALSE(end.at(0).toBool()) << "loaded";
    EXPECT_EQ(answerer.texts.count("Phone book loaded succesfully"), ended.count());
    vexatest::runCommand("rm -rf '" + dir + "'");
}
