#pragma once

#include <QMessageBox>

// Every box the program shows. Ctrl+C copies its caption and message to the clipboard, so a
// user can paste what the box said into a report.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
