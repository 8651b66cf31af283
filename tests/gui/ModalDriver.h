#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Answers the next modal box from inside its own event loop: the box is up when the timer
// fires, so the test sees exactly what a user would.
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
        : answer_(std::move(answer))
    {
        Arm();
    }

    const Seen& seen() const { return seen_; }

    static void Click(QMessageBox* box, const QString& text)
    {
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
    void Arm()
    {
        QTimer::singleShot(20, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                Arm();
                return;
            }
            seen_.shown = true;
            seen_.title = box->windowTitle();
            seen_.text = box->text();
            seen_.icon = box->icon();
            if (box->defaultButton())
                seen_.defaultButton = box->defaultButton()->text();
            for (QAbstractButton* b : box->buttons())
                seen_.buttons << b->text();
            answer_(box);
        });
    }

    std::function<void(QMessageBox*)> answer_;
    Seen seen_;
};
