#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;

namespace haccp {

class EtichettaTroncata;
class StateScope;

// The "tel" address of a telephone number: its digits and "+" only; empty when none is left.
[[nodiscard]] QUrl indirizzoTelefono(const QString &telefono);
// The "mailto" address of a plain e-mail address (one "@" with text on both sides, no "?", "&",
// "#" or blanks), percent-encoded, without a query; empty for anything else, which is then shown
// but not opened.
[[nodiscard]] QUrl indirizzoEmail(const QString &email);
// "N prodotti" of a delivery note's `righe` ("1 prodotto" for exactly one).
[[nodiscard]] QString righeBolla(const QJsonValue &righe);

// "/fornitori/:id": one supplier's data, its products in stock and its delivery notes; edited by
// anyone, archived by managers.
class FornitoreScreen : public QWidget {
    Q_OBJECT
public:
    explicit FornitoreScreen(qint64 fornitoreId, QWidget *parent = nullptr);
    [[nodiscard]] qint64 fornitoreId() const { return m_id; }

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QWidget *dati(const Fornitore &f, QWidget *parent);
    QCoro::Task<> modifica();
    QCoro::Task<> archivia();
    void apri(const QUrl &url);

    qint64 m_id;
    QPointer<StateScope> m_scope;
    Loader<HaccpApi::SchedaFornitore> m_scheda;
    EtichettaTroncata *m_titolo;
    QToolButton *m_modifica;
    QToolButton *m_archivia;
    QScrollArea *m_scroll;
};

} // namespace haccp
