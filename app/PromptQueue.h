// One request about handed-over links and files at a time: the import
// question for a handed-over file, the question about a SIP account link,
// the password prompts of restore and backup, and the load of a phone-book
// address. While one is open (a question runs modally; a load runs on
// while the event loop turns), links, drops and second starts keep
// arriving: a further request waits in a short queue, in order; beyond it
// the request is dropped with a log line. A waiting request is started
// from the event loop once the open one has ended, never inside it, so
// requests never nest.
// GUI thread; a member of the main window, which it calls back through the
// functions it is given (they must not outlive the window).
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class PromptQueue {
public:
    // Requests that may wait while one is open.
    static constexpr int kMaxWaiting = 4;

    // Ends the open request; called once, when it is over. A call after
    // the queue has gone does nothing.
    using Done = std::function<void()>;
    // Runs a question about text to its end (modally).
    using Question = std::function<void(const QString& text)>;
    // Starts a request about text that may end later: it calls done once,
    // at once or from the event loop.
    using Task = std::function<void(const QString& text, Done done)>;

    // context: the object whose event loop turns start waiting requests.
    explicit PromptQueue(QObject* context) : context_(context) {}

    // Asks now when no request is open, else queues; false when dropped.
    // what names the request in the log.
    bool ask(const char* what, const QString& text, Question question);
    // The same for a request that ends when it calls done.
    bool start(const char* what, const QString& text, Task task);

private:
    struct Request {
        const char* what;
        QString text;
        Task task;
    };
    void run(Request request);
    void end();
    void runNextLater();

    QObject* context_;
    bool open_ = false;
    std::deque<Request> waiting_;
    // Seen by the done functions handed out: gone with the queue.
    std::shared_ptr<PromptQueue*> self_ = std::make_shared<PromptQueue*>(this);
};
