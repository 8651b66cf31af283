#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

// Answers the next modal box or pop-up of type W from inside its own event loop: a timer
// looks for it every 20 ms, so it is up when answered and the test sees what a user would.
// The timer belongs to this object and goes with it, so a box that never comes fails the test
// that waited for it (unless it may not come) and nothing runs into later tests.
template <class W> class AnswerNext {
public:
    enum class Comes { Surely, Maybe };

    explicit AnswerNext(std::function<void(W*)> answer, Comes comes = Comes::Surely)
        : answer_(std::move(answer))
        , comes_(comes)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
        poll_.start(20);
    }
    ~AnswerNext()
    {
        if (!answered_ && comes_ == Comes::Surely)
            ADD_FAILURE() << "the box to answer never came";
    }
    AnswerNext(const AnswerNext&) = delete;
    AnswerNext& operator=(const AnswerNext&) = delete;

    bool answered() const { return answered_; }

private:
    void Look()
    {
        W* box = qobject_cast<W*>(QApplication::activePopupWidget());
        if (!box)
            box = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll_.stop();
        answered_ = true;
        answer_(box);
    }

    std::function<void(W*)> answer_;
    Comes comes_;
    bool answered_ = false;
    QTimer poll_;
};
