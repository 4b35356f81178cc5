// One question about the user's files at a time: the import question for a
// handed-over file and the password prompts of restore and backup. While
// one is open (each runs modally, so links, drops and second starts keep
// arriving), a further request waits in a short queue, in order; beyond it
// the request is dropped with a log line. A waiting request is asked from
// the event loop once the open one has closed, never inside it.
// GUI thread; a member of the main window, which it calls back through the
// functions it is given (they must not outlive the window).
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class PromptQueue {
public:
    // Requests that may wait while a question is open.
    static constexpr int kMaxWaiting = 4;

    // Runs a question about file to its end (modally).
    using Question = std::function<void(const QString& file)>;

    // context: the object whose event loop turns run waiting questions.
    explicit PromptQueue(QObject* context) : context_(context) {}

    // Asks now when no question is open, else queues; false when dropped.
    // what names the question in the log.
    bool ask(const char* what, const QString& file, Question question);

    bool questionOpen() const { return open_; }
    int waiting() const { return static_cast<int>(waiting_.size()); }

private:
    struct Request {
        const char* what;
        QString file;
        Question question;
    };
    void run(Request request);
    void runNextLater();

    QObject* context_;
    bool open_ = false;
    std::deque<Request> waiting_;
};
