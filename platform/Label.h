#pragma once

#include <QLabel>

// A static caption drawn straight on its parent's background.
class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);

    void SetCaption(const QString& caption) { setText(caption); }
    void SetFontColor(const QColor& color);
};
