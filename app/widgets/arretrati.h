#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcorotask.h>

class QVBoxLayout;

namespace haccp {

class StateScope;

// The occurrences of recurring tasks that fell due on past days and were never done, grouped by
// task. A tap on a group opens the sheet that marks them as not done with a reason.
// Each item is an overdue task as the agenda sends it ("id", "due_date", "template_title" or
// "title_snapshot").
class RiquadroArretrati : public QFrame {
    Q_OBJECT
public:
    // How many days a group lists before it counts the rest.
    static constexpr int kGiorniMostrati = 6;

    explicit RiquadroArretrati(QWidget *parent = nullptr);
    void setItems(const QList<QJsonObject> &items);
    [[nodiscard]] const QList<QJsonObject> &items() const { return m_items; }

    // The title of a task: "template_title", else "title_snapshot", else "Attività".
    [[nodiscard]] static QString titoloDi(const QJsonObject &item);
    // "05/03, 06/03", or "+2, 03/03, ..." when there are more than kGiorniMostrati days.
    [[nodiscard]] static QString giorniDi(const QList<QJsonObject> &items);

private:
    void render();

    QList<QJsonObject> m_items;
    QVBoxLayout *m_rows;
};

// Opens the sheet that marks the group's overdue items as not done, over the window of `context`.
// Completes when the sheet has closed; the activity counter is bumped when anything was saved.
QCoro::Task<> apriGestioneArretrati(QWidget *context, StateScope &scope, QString titolo, QList<QJsonObject> items);

} // namespace haccp
