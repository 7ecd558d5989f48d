#include "features/home/gestisci_allarme.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace haccp {

namespace {

std::optional<qint64> idOf(const QJsonValue &value)
{
    const QString text = value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : value.toString();
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<double> numberOf(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

class AllarmeDialog : public QDialog {
public:
    AllarmeDialog(QWidget *window, StateScope &scope, QJsonObject allarme, qint64 id)
        : QDialog(window), m_scope(&scope), m_allarme(std::move(allarme)), m_id(id)
    {
        setObjectName(QStringLiteral("allarmeDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        const QString punto = m_allarme.value(QStringLiteral("point_name")).toString();
        setWindowTitle(QStringLiteral("Allarme temperatura"));
        setMinimumWidth(420);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 18);
        layout->setSpacing(10);

        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(this);
        icon->setPixmap(materialIcon(QStringLiteral("notifications_active"), dangerOf(window), 28).pixmap(28, 28));
        head->addWidget(icon);
        auto *title = new QLabel(QStringLiteral("Allarme: ") + punto, this);
        title->setObjectName(QStringLiteral("allarmeTitolo"));
        title->setProperty("role", QStringLiteral("titleMedium"));
        title->setWordWrap(true);
        head->addWidget(title, 1);
        layout->addLayout(head);

        auto *dettaglio = new QLabel(this);
        dettaglio->setObjectName(QStringLiteral("allarmeDettaglio"));
        dettaglio->setWordWrap(true);
        dettaglio->setText(QStringLiteral("Misurati %1 (limiti %2 / %3 °C)")
                               .arg(Formato::temperatura(m_allarme.value(QStringLiteral("temperature"))),
                                    Formato::gradi(m_allarme.value(QStringLiteral("point_min"))),
                                    Formato::gradi(m_allarme.value(QStringLiteral("point_max")))));
        layout->addWidget(dettaglio);
        m_stato = new QLabel(this);
        m_stato->setObjectName(QStringLiteral("allarmeStato"));
        m_stato->setProperty("role", QStringLiteral("muted"));
        m_stato->setWordWrap(true);
        layout->addWidget(m_stato);

        m_prendi = new QPushButton(QStringLiteral("Prendi in carico"), this);
        m_prendi->setObjectName(QStringLiteral("allarmePrendi"));
        m_prendi->setProperty("variant", QStringLiteral("outlined"));
        layout->addWidget(m_prendi, 0, Qt::AlignLeft);

        auto *misura = new QHBoxLayout;
        m_temperatura = new QLineEdit(this);
        m_temperatura->setObjectName(QStringLiteral("allarmeTemperatura"));
        m_temperatura->setPlaceholderText(QStringLiteral("Temperatura attuale °C"));
        m_registra = new QPushButton(QStringLiteral("Registra misura"), this);
        m_registra->setObjectName(QStringLiteral("allarmeRegistra"));
        misura->addWidget(m_temperatura, 1);
        misura->addWidget(m_registra);
        layout->addLayout(misura);

        m_azione = new QLineEdit(this);
        m_azione->setObjectName(QStringLiteral("allarmeAzione"));
        m_azione->setPlaceholderText(QStringLiteral("Azione immediata"));
        layout->addWidget(m_azione);
        m_prodotti = new QLineEdit(this);
        m_prodotti->setObjectName(QStringLiteral("allarmeProdotti"));
        m_prodotti->setPlaceholderText(QStringLiteral("Prodotti coinvolti (opzionale)"));
        layout->addWidget(m_prodotti);

        m_errore = new RigaErrore({}, this);
        m_errore->setObjectName(QStringLiteral("allarmeErrore"));
        layout->addWidget(m_errore);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *chiudi = new QPushButton(QStringLiteral("Chiudi"), this);
        chiudi->setObjectName(QStringLiteral("allarmeChiudi"));
        m_risolvi = new QPushButton(QStringLiteral("Risolvi allarme"), this);
        m_risolvi->setObjectName(QStringLiteral("allarmeRisolvi"));
        m_risolvi->setProperty("variant", QStringLiteral("filled"));
        buttons->addWidget(chiudi);
        buttons->addWidget(m_risolvi);
        layout->addLayout(buttons);

        connect(chiudi, &QPushButton::clicked, this, [this] { done(m_aggiornato ? Accepted : Rejected); });
        connect(m_prendi, &QPushButton::clicked, this, [this] { spawn(prendi()); });
        connect(m_registra, &QPushButton::clicked, this, [this] { spawn(registra()); });
        connect(m_risolvi, &QPushButton::clicked, this, [this] { spawn(risolvi()); });
        renderStato();
    }

    bool misuraRegistrata = false;

private:

    void renderStato()
    {
        const QString status = m_allarme.value(QStringLiteral("status")).toString();
        const QString chi = m_allarme.value(QStringLiteral("taken_by_name")).toString();
        const bool preso = status == QLatin1String("preso_in_carico") || !chi.isEmpty();
        m_stato->setText(preso ? QStringLiteral("Preso in carico da ") + (chi.isEmpty() ? QStringLiteral("un collega") : chi)
                               : QStringLiteral("Nessuno ha ancora preso in carico l'allarme."));
        m_prendi->setVisible(!preso);
    }

    void setBusy(bool busy)
    {
        for (QPushButton *b : {m_prendi, m_registra, m_risolvi})
            b->setEnabled(!busy);
    }

    QCoro::Task<> prendi()
    {
        QPointer<AllarmeDialog> self(this);
        const auto api = m_scope->haccpApi();
        setBusy(true);
        m_errore->setMessage({});
        try {
            co_await api->prendiInCaricoAllarme(m_id);
            if (!self)
                co_return;
            m_aggiornato = true;
            m_allarme.insert(QStringLiteral("status"), QStringLiteral("preso_in_carico"));
            m_allarme.insert(QStringLiteral("taken_by_name"), QStringLiteral("te"));
            renderStato();
        } catch (...) {
            if (self)
                m_errore->setMessage(ApiClient::errMessage(std::current_exception()));
        }
        if (self)
            setBusy(false);
    }

    QCoro::Task<> registra()
    {
        const auto valore = numberOf(m_temperatura->text());
        if (!valore) {
            m_errore->setMessage(QStringLiteral("Scrivi la temperatura, per esempio 4 o -18"));
            co_return;
        }
        const auto punto = idOf(m_allarme.value(QStringLiteral("point_id")));
        if (!punto) {
            m_errore->setMessage(QStringLiteral("Punto dell'allarme sconosciuto"));
            co_return;
        }
        QPointer<AllarmeDialog> self(this);
        const auto api = m_scope->haccpApi();
        setBusy(true);
        m_errore->setMessage({});
        try {
            const TemperatureLog log = co_await api->saveTemperatureLog(*punto, *valore);
            if (!self)
                co_return;
            misuraRegistrata = true;
            m_temperatura->clear();
            m_stato->setText(log.inRange ? QStringLiteral("Misura registrata: %1, nei limiti. Ora puoi risolvere l'allarme.")
                                               .arg(Formato::temperatura(log.temperature))
                                         : QStringLiteral("Misura registrata: %1, ancora fuori limite.")
                                               .arg(Formato::temperatura(log.temperature)));
        } catch (...) {
            if (self)
                m_errore->setMessage(QStringLiteral("Non registrata: ") + ApiClient::errMessage(std::current_exception()));
        }
        if (self)
            setBusy(false);
    }

    QCoro::Task<> risolvi()
    {
        const QString azione = m_azione->text().trimmed();
        if (azione.isEmpty()) {
            m_errore->setMessage(QStringLiteral("Scrivi l'azione immediata"));
            co_return;
        }
        QPointer<AllarmeDialog> self(this);
        const auto api = m_scope->haccpApi();
        setBusy(true);
        m_errore->setMessage({});
        try {
            const QString prodotti = m_prodotti->text().trimmed();
            co_await api->chiudiAllarme(m_id, azione, prodotti);
            if (!self)
                co_return;
            m_aggiornato = true;
            accept();
            co_return;
        } catch (...) {
            if (self)
                m_errore->setMessage(ApiClient::errMessage(std::current_exception()));
        }
        if (self)
            setBusy(false);
    }

    QPointer<StateScope> m_scope;
    QJsonObject m_allarme;
    qint64 m_id;
    bool m_aggiornato = false;
    QLabel *m_stato;
    QPushButton *m_prendi;
    QLineEdit *m_temperatura;
    QPushButton *m_registra;
    QLineEdit *m_azione;
    QLineEdit *m_prodotti;
    RigaErrore *m_errore;
    QPushButton *m_risolvi;
};

} // namespace

QCoro::Task<> gestisciAllarme(QWidget *context, StateScope &scope, QJsonObject allarme)
{
    const auto id = idOf(allarme.value(QStringLiteral("id")));
    if (!id)
        co_return;
    // The screen reloads once the activity counter moves and may rebuild the button that opened
    // the dialog, so the confirmation goes to the window that still shows the screen.
    QPointer<QWidget> where(context ? context->window() : nullptr);
    QPointer<StateScope> scopeGuard(&scope);
    QPointer<AllarmeDialog> dialog = new AllarmeDialog(context ? context->window() : nullptr, scope, allarme, *id);
    bool misura = false;
    // The dialog deletes itself once closed (destroyed() follows finished()): the first answer counts.
    detail::ResultRelay relay;
    std::optional<int> code;
    QObject::connect(dialog.data(), &QDialog::finished, &relay, [&relay, &misura, &code, d = dialog.data()](int c) {
        misura = d->misuraRegistrata;
        if (!code)
            code = c;
        emit relay.done(c);
    });
    QObject::connect(dialog.data(), &QObject::destroyed, &relay, [&relay, &code] {
        if (!code)
            code = int(QDialog::Rejected);
        emit relay.done(*code);
    });
    dialog->open();
    co_await nextSignal(&relay, &detail::ResultRelay::done);
    const bool aggiornato = code == int(QDialog::Accepted);
    if ((aggiornato || misura) && scopeGuard)
        notifyAttivitaChanged(*scopeGuard);
    if (aggiornato && where && where->isVisible())
        showAppSnack(where, QStringLiteral("Allarme aggiornato"));
}

} // namespace haccp
