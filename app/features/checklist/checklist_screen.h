#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "models/haccp.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

class QScrollArea;
class QVBoxLayout;

namespace haccp {

class StateScope;

// ---- period rules of cleaning checklists (also used by the dashboard and the voice assistant) ----

// The period of the template that holds the moment's local day: (LAST day, FIRST day). Weekly runs
// Monday to Sunday, monthly from the 1st to the month's last day; any other frequency, "daily"
// included and compared case-sensitively, is the day itself.
[[nodiscard]] std::pair<QDate, QDate> periodoPulizia(const ChecklistTemplate &tmpl, const QDateTime &moment);

// The first log of the template on the moment's local day, complete or not.
[[nodiscard]] std::optional<ChecklistLog> logDelGiorno(const QList<ChecklistLog> &logs, qint64 templateId,
                                                      const QDateTime &moment);

// The log that stands for the template's period holding `giorno`: a complete one beats an
// incomplete one, among equals the latest log date, on equal dates the first in the list.
[[nodiscard]] std::optional<ChecklistLog> logDelPeriodo(const QList<ChecklistLog> &logs, const ChecklistTemplate &tmpl,
                                                       const QDateTime &giorno = QDateTime::currentDateTime());

// The user's items with the ticks and photos another person saved meanwhile: for each of mine the
// first of theirs with exactly the same description; theirs without a match are dropped.
[[nodiscard]] QList<ChecklistItem> unisciSpunte(const QList<ChecklistItem> &mine, const QList<ChecklistItem> &theirs);

// The label of a frequency: "Giornaliera", "Settimanale", "Mensile", any other as it is.
[[nodiscard]] QString etichettaFrequenza(const QString &frequency);

// The cleaning branch's root ("/checklist"): the venue's active templates with the state of their
// current period, under a summary of today's cleaning tasks.
class ChecklistScreen : public QWidget {
    Q_OBJECT
public:
    explicit ChecklistScreen(QWidget *parent = nullptr);

    // Reloads templates, logs and agenda, and completes when templates and logs are back.
    QCoro::Task<> refresh();

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    void buildList();
    QWidget *schedaTemplate(const ChecklistTemplate &tmpl, const QList<ChecklistLog> &logs);
    QWidget *sintesi();
    QWidget *erroreCard(std::exception_ptr error);
    void apri(const ChecklistTemplate &tmpl);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] bool inRitardo(const ChecklistTemplate &tmpl) const;

    QPointer<StateScope> m_scope;
    Loader<QList<ChecklistTemplate>> m_templates;
    Loader<QList<ChecklistLog>> m_logs;
    Loader<HaccpApi::AgendaAttivita> m_agenda;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
};

} // namespace haccp
