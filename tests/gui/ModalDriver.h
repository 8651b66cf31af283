/*
 * Wraps AnswerNext for message boxes: the callback given to it first copies what the box shows
 * into one record, then runs the test's own answer. The record outlives the box, so a test reads
 * it once the call that raised the box has returned, and its flag tells whether a box came at all.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "AnswerNext.h"

// Answers the next message box, noting what it showed.
class ModalDriver {
public:
    struct Seen {
        bool shown = false;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString defaultButton;
        QStringList buttons;
    };

    // `answer` gets the box and closes it (click a button, press a key).
    explicit ModalDriver(std::function<void(QMessageBox*)> answer)
        : next_([this, answer = std::move(answer)](QMessageBox* box) {
            seen_.shown = true;
            seen_.title = box->windowTitle();
            seen_.text = box->text();
            seen_.icon = box->icon();
            if (box->defaultButton())
                seen_.defaultButton = box->defaultButton()->text();
            for (QAbstractButton* b : box->buttons())
                seen_.buttons << b->text();
            // Runs last, since the answer closes the box and the record must be filled by then.
            answer(box);
        })
    {
    }

    const Seen& seen() const { return seen_; }

    static void Click(QMessageBox* box, const QString& text)
    {
        // The label must match in full; with no match nothing is clicked and the box stays open.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                return;
            }
    }
    static void Key(QMessageBox* box, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    }

private:
    Seen seen_;
    // Members are destroyed in reverse order, so this one goes before seen_, which its callback
    // writes through the captured this.
    AnswerNext<QMessageBox> next_;
};
