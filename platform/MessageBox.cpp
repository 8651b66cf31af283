/*
 * Consumes the copy shortcut after writing title and text, each ended by a newline; other keys
 * reach QMessageBox.
 */
#include "platform/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

void TMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(windowTitle() + u'\n' + text() + u'\n');
        return;
    }
    QMessageBox::keyPressEvent(event);
}
