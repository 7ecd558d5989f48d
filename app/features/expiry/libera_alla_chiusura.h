#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace haccp {

// Holds a dialog's content and owns the helper objects its fields use (validators, documents,
// models) that have no parent of their own: the code that opens the dialog makes them, hands them
// over here and never frees them; they are freed once the content is gone, in list order.
class LiberaAllaChiusura : public QWidget {
    Q_OBJECT
public:
    LiberaAllaChiusura(QList<QObject *> controllers, QWidget *content, QWidget *parent = nullptr);
    ~LiberaAllaChiusura() override;

    [[nodiscard]] QWidget *content() const { return m_content; }

private:
    QList<QPointer<QObject>> m_controllers;
    QPointer<QWidget> m_content;
};

} // namespace haccp
