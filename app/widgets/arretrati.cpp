/*
 * Builds the red box of overdue tasks and the sheet that marks their missed days as not done.
 * RiquadroArretrati rebuilds its rows on each setItems: a header with the item count, then one
 * Gruppo per distinct title, in order of first appearance. A tap on a group looks up the
 * StateScope above the box and spawns apriGestioneArretrati. That coroutine opens
 * GestioneArretrati in a bottom sheet and waits for it to close. The sheet keeps the chosen ids,
 * the reason and the note, and saves in two stages: segnaNonFatte once, then for a "chiuso" reason
 * covering the whole day, segnaGiornoChiuso for each distinct day. A shared bool records any
 * successful save, so the opener can refresh the activities even when the sheet was closed without
 * confirming.
 */
#include "widgets/arretrati.h"

#include "core/api/haccp_api.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "models/json_read.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

namespace haccp {

namespace {

// Shown by apriGestioneArretrati, and only when the sheet closed confirmed while the caller was
// still visible.
const QString kSnackSegnate = QStringLiteral("Segnate come non fatte: escono dai ritardi, restano nel registro");

// `key` is the reason sent to the API and part of the chip's object name; `label` is the text on
// the chip.
struct Motivo {
    QString key;
    QString label;
};
const QList<Motivo> &motivi()
{
    // Built once. The order here is the order of the chips in the sheet; "chiuso" brings up the
    // whole-day option and "altro" makes the note required.
    static const QList<Motivo> list{
        {QStringLiteral("chiuso"), QStringLiteral("Locale chiuso")},
        {QStringLiteral("dimenticata"), QStringLiteral("Dimenticata")},
        {QStringLiteral("non_necessaria"), QStringLiteral("Non serviva")},
        {QStringLiteral("altro"), QStringLiteral("Altro")},
    };
    return list;
}

// An item without a usable id gives nullopt: it gets no day chip, is never chosen and is never
// sent.
std::optional<qint64> idOf(const QJsonObject &item)
{
    return json::intOfTextForm(item, QStringLiteral("id"));
}

// A string is used as it is; any other JSON value goes through json::textFormOf.
QString dueText(const QJsonObject &item)
{
    const QJsonValue v = item.value(QStringLiteral("due_date"));
    return v.isString() ? v.toString() : json::textFormOf(v);
}

// The calendar day of an item, when its "due_date" begins with a readable yyyy-MM-dd.
std::optional<QDate> dayOf(const QJsonObject &item)
{
    const QString text = dueText(item);
    if (text.size() < 10)
        return std::nullopt;
    // Only the first ten characters are parsed, so a due date followed by a time part still gives
    // its day; a malformed prefix yields an invalid date and so nullopt.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

const QLocale &italiano()
{
    // Built once, and used for the weekday names on the day chips and for the days named in error
    // messages.
    static const QLocale locale(QLocale::Italian, QLocale::Italy);
    return locale;
}

// A selectable chip: a checkable button drawn as a rounded pill.
QPushButton *chip(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    // chipStyle's selectors match this property, so a chip only gets its pill look below a widget
    // that carries that style sheet; the sheet applies it to itself.
    button->setProperty("chip", true);
    return button;
}

QString chipStyle(const ThemeColors &c)
{
    // A checked chip gets the accent colour at 14% alpha as its background, with an accent border
    // and text; a disabled chip is drawn in the muted colour.
    return QStringLiteral("QPushButton[chip=\"true\"] { border: 1px solid %1; border-radius: 14px; padding: 6px 14px;"
                          " font-weight: 500; color: %2; }"
                          "QPushButton[chip=\"true\"]:checked { background: %3; border-color: %4; color: %4; }"
                          "QPushButton[chip=\"true\"]:disabled { color: %5; }")
        .arg(c.border.name(), c.text.name(), rgbaCss(c.accent, 0.14), c.accent.name(), c.muted.name());
}

// One task of the box: its title, the days it was not done, how many, and a chevron.
class Gruppo : public SchedaCliccabile {
public:
    // `onTap` is handed to SchedaCliccabile. `items` only feeds the day list and the count shown
    // here.
    Gruppo(const QString &titolo, const QList<QJsonObject> &items, std::function<void()> onTap, QWidget *parent)
        : SchedaCliccabile(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("arretratiGruppo"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 8, 8);
        row->setSpacing(8);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *title = new EtichettaTroncata(titolo, 1, this);
        title->setObjectName(QStringLiteral("arretratiGruppoTitolo"));
        title->setStyleSheet(QStringLiteral("color: palette(link-visited); font-weight: 600;"));
        // giorniDi lists at most kGiorniMostrati days and counts the rest as "+N".
        auto *days = new QLabel(QStringLiteral("non fatta il ") + RiquadroArretrati::giorniDi(items), this);
        days->setObjectName(QStringLiteral("arretratiGruppoGiorni"));
        days->setProperty("role", QStringLiteral("muted"));
        days->setWordWrap(true);
        column->addWidget(title);
        column->addWidget(days);
        row->addLayout(column, 1);
        // The badge counts items, so two occurrences on the same day count as two.
        auto *count = new QLabel(QString::number(items.size()), this);
        count->setObjectName(QStringLiteral("arretratiGruppoNumero"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumWidth(26);
        setThemeStyleSheet(count, [](const ThemeColors &c) {
            return QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; font-weight: 700; font-size: 12px;")
                .arg(rgbaCss(c.danger, 0.16), c.danger.name());
        });
        row->addWidget(count, 0, Qt::AlignVCenter);
        auto *chevron = new QLabel(this);
        // The chevron takes the muted colour of the parent, not of this card.
        setIconPixmap(chevron, QStringLiteral("chevron_right"), mutedOf(parent), 20);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        setThemeStyleSheet(this, [](const ThemeColors &c) {
            return QStringLiteral("QFrame#arretratiGruppo { border-radius: 10px; background: transparent; }"
                                  "QFrame#arretratiGruppo:hover { background: %1; }")
                .arg(rgbaCss(c.danger, 0.08));
        });
    }
};

// The sheet that marks a task's overdue occurrences as not done.
class GestioneArretrati : public QWidget {
public:
    // `salvato` is shared with apriGestioneArretrati and outlives the sheet, which is how that
    // caller learns of a save after the sheet is gone.
    GestioneArretrati(StateScope &scope, const QString &titolo, QList<QJsonObject> items, std::shared_ptr<bool> salvato)
        : m_scope(&scope), m_items(std::move(items)), m_salvato(std::move(salvato))
    {
        setObjectName(QStringLiteral("gestioneArretrati"));
        // Every item with an id starts out chosen, matching the chips, which are created checked
        // below.
        for (const QJsonObject &item : std::as_const(m_items)) {
            if (const auto id = idOf(item))
                m_scelti.insert(*id);
        }

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 20);
        column->setSpacing(10);
        auto *title = new QLabel(titolo, this);
        title->setObjectName(QStringLiteral("arretratiTitolo"));
        title->setProperty("role", QStringLiteral("title"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto *intro = new QLabel(QStringLiteral("Quei giorni sono passati e non si possono più fare. Segnali come non fatti e "
                                                "scrivi perché: escono dai ritardi, ma restano nel registro con il motivo e il tuo nome."),
                                 this);
        intro->setProperty("role", QStringLiteral("muted"));
        intro->setWordWrap(true);
        column->addWidget(intro);

        column->addSpacing(4);
        column->addWidget(sectionLabel(QStringLiteral("Giorni")));
        auto *days = new QGridLayout;
        days->setHorizontalSpacing(8);
        days->setVerticalSpacing(8);
        int index = 0;
        for (const QJsonObject &item : std::as_const(m_items)) {
            const auto id = idOf(item);
            if (!id)
                continue;
            const auto day = dayOf(item);
            // The label is the Italian weekday abbreviation followed by day/month; when the due
            // text has no readable day, the raw text is shown instead.
            auto *c = chip(day ? italiano().toString(*day, QStringLiteral("ddd d/MM")) : dueText(item), this);
            c->setObjectName(QStringLiteral("arretratiGiorno_%1").arg(*id));
            c->setChecked(true);
            const qint64 key = *id;
            // Keeps m_scelti in step with the chip and re-renders, so the count on the button
            // follows each toggle.
            connect(c, &QPushButton::toggled, this, [this, key](bool on) {
                if (on)
                    m_scelti.insert(key);
                else
                    m_scelti.remove(key);
                render();
            });
            m_chipGiorni.insert(key, c);
            // Four chips per row: index 5, the sixth chip, lands in row 1, column 1.
            days->addWidget(c, index / 4, index % 4);
            ++index;
        }
        // The stretch in the empty fifth column keeps the chips packed to the left.
        days->setColumnStretch(4, 1);
        column->addLayout(days);

        column->addSpacing(4);
        column->addWidget(sectionLabel(QStringLiteral("Perché non è stata fatta")));
        auto *reasons = new QHBoxLayout;
        reasons->setSpacing(8);
        m_gruppoMotivi = new QButtonGroup(this);
        // Only one reason can be checked. Clicking a checked chip does not uncheck it in an
        // exclusive group, so once a reason is chosen m_motivo never goes back to empty.
        m_gruppoMotivi->setExclusive(true);
        for (const Motivo &m : motivi()) {
            auto *c = chip(m.label, this);
            c->setObjectName(QStringLiteral("arretratiMotivo_") + m.key);
            m_gruppoMotivi->addButton(c);
            const QString key = m.key;
            // Reacts to clicked, not toggled, so the reason is set only by the user's tap.
            connect(c, &QPushButton::clicked, this, [this, key] {
                m_motivo = key;
                render();
            });
            m_chipMotivi.append(c);
            reasons->addWidget(c);
        }
        reasons->addStretch(1);
        column->addLayout(reasons);

        m_giornoInteroBox = new QWidget(this);
        auto *wholeDay = new QVBoxLayout(m_giornoInteroBox);
        wholeDay->setContentsMargins(0, 4, 0, 0);
        wholeDay->setSpacing(0);
        m_giornoIntero = new QCheckBox(QStringLiteral("Vale per tutto il giorno"), m_giornoInteroBox);
        m_giornoIntero->setObjectName(QStringLiteral("arretratiGiornoIntero"));
        // Checked by default, so a "chiuso" reason closes whole days unless the user opts out;
        // render shows this box only for that reason.
        m_giornoIntero->setChecked(true);
        connect(m_giornoIntero, &QCheckBox::toggled, this, [this] { render(); });
        auto *wholeDayText = new QLabel(QStringLiteral("Escono dai ritardi anche le altre pulizie e i controlli giornalieri di quei giorni."),
                                        m_giornoInteroBox);
        wholeDayText->setProperty("role", QStringLiteral("muted"));
        wholeDayText->setWordWrap(true);
        wholeDayText->setContentsMargins(26, 0, 0, 0);
        wholeDay->addWidget(m_giornoIntero);
        wholeDay->addWidget(wholeDayText);
        column->addWidget(m_giornoInteroBox);

        m_etichettaNota = sectionLabel(QString());
        column->addWidget(m_etichettaNota);
        m_nota = new QPlainTextEdit(this);
        m_nota->setObjectName(QStringLiteral("arretratiNota"));
        m_nota->setTabChangesFocus(true);
        // The height fits two lines of text plus 26 px for the frame and margins.
        m_nota->setFixedHeight(QFontMetrics(m_nota->font()).lineSpacing() * 2 + 26);
        column->addWidget(m_nota);

        m_errore = new RigaErrore({}, this);
        m_errore->setObjectName(QStringLiteral("arretratiErrore"));
        column->addWidget(m_errore);

        m_bottone = new BottoneRotella(QStringLiteral("arretratiSegna"), this);
        // spawn starts the save without waiting for it; salva returns at once while an earlier
        // save is still running.
        connect(m_bottone, &QPushButton::clicked, this, [this] { spawn(salva()); });
        column->addWidget(m_bottone);

        // The chip style is set on the sheet so that every chip inside it, day or reason, picks it
        // up.
        setThemeStyleSheet(this, chipStyle);
        render();
        // A reason, a note or a change of days is not dropped by a stray Escape or tap outside.
        const QSet<qint64> sceltiIniziali = m_scelti;
        chiediPrimaDiChiudere(this, [this, sceltiIniziali] {
            // False while a save runs. Otherwise true as soon as a reason is chosen, the note has
            // text, or the chosen days differ from the initial set.
            return !m_busy && (m_motivo || !m_nota->toPlainText().trimmed().isEmpty() || m_scelti != sceltiIniziali);
        });
    }

private:
    QLabel *sectionLabel(const QString &text)
    {
        auto *label = new QLabel(text, this);
        label->setProperty("role", QStringLiteral("titleSmall"));
        return label;
    }

    // Decides whether salva goes on to send day closings after the marks.
    [[nodiscard]] bool chiusuraGiornoIntera() const
    {
        return m_motivo == QLatin1String("chiuso") && m_giornoIntero->isChecked();
    }

    // Once the marks are saved the days are fixed for good: a retry only repeats what is missing,
    // and a day left out would close the sheet while its closing was never sent.
    [[nodiscard]] bool giornoModificabile() const { return !m_busy && !m_segnate; }

    // While busy every control is disabled. Day and reason chips also stay disabled once the marks
    // are saved, so a retry cannot change what was already marked.
    void render()
    {
        for (QPushButton *c : std::as_const(m_chipGiorni))
            c->setEnabled(giornoModificabile());
        for (QPushButton *c : std::as_const(m_chipMotivi))
            c->setEnabled(!m_busy && !m_segnate);
        m_giornoInteroBox->setVisible(m_motivo == QLatin1String("chiuso"));
        m_giornoIntero->setEnabled(!m_busy);
        // The label follows the reason, in step with salva's check that "altro" needs a note of at
        // least three characters.
        m_etichettaNota->setText(m_motivo == QLatin1String("altro") ? QStringLiteral("Nota (obbligatoria)")
                                                                      : QStringLiteral("Nota (facoltativa)"));
        m_nota->setEnabled(!m_busy);
        m_bottone->setEnabled(!m_busy);
        const qsizetype n = m_scelti.size();
        // While busy the text is empty and only the spinner shows. One chosen day gives the
        // singular text; any other count, zero included, gives the plural with the number, such as
        // "(3)".
        m_bottone->setText(m_busy ? QString()
                                  : n == 1 ? QStringLiteral("Segna come non fatta")
                                           : QStringLiteral("Segna come non fatte (%1)").arg(n));
        m_bottone->setIcon(m_busy ? QIcon() : materialIcon(QStringLiteral("event_busy"), themeColors(isDarkContext(this)).onAccent, 20));
        m_bottone->rotella()->setVisible(m_busy);
    }

    // Passing an empty text clears the row, which then takes no space.
    void mostraErrore(const QString &text)
    {
        m_errore->setMessage(text);
    }

    // The chosen identifiers in the order of the items.
    [[nodiscard]] QList<qint64> sceltiInOrdine() const
    {
        QList<qint64> ids;
        for (const QJsonObject &item : m_items) {
            const auto id = idOf(item);
            // An id that appears in more than one item is sent only once.
            if (id && m_scelti.contains(*id) && !ids.contains(*id))
                ids.append(*id);
        }
        return ids;
    }

    // Checks run in order: at least one day, then a reason, then a note for "altro". Each failed
    // check shows its message and returns without any call.
    QCoro::Task<> salva()
    {
        if (m_busy)
            co_return;
        const QString nota = m_nota->toPlainText().trimmed();
        if (m_scelti.isEmpty()) {
            mostraErrore(QStringLiteral("Scegli almeno un giorno"));
            co_return;
        }
        if (!m_motivo) {
            mostraErrore(QStringLiteral("Scegli il motivo"));
            co_return;
        }
        if (*m_motivo == QLatin1String("altro") && nota.size() < 3) {
            mostraErrore(QStringLiteral("Con «Altro» scrivi il motivo nella nota"));
            co_return;
        }
        mostraErrore({});
        // Nothing is sent once the scope has been destroyed.
        if (!m_scope)
            co_return;
        // The sheet can be destroyed while a call is awaited, so after each co_await members are
        // reached only through `self`. The locals below are copied into the coroutine so they
        // survive the sheet.
        QPointer<GestioneArretrati> self(this);
        const std::shared_ptr<HaccpApi> api = m_scope->haccpApi();
        const std::shared_ptr<bool> salvato = m_salvato;
        const QString motivo = *m_motivo;
        const QList<qint64> ids = sceltiInOrdine();
        m_busy = true;
        render();

        // Skipped on a retry whose marks already succeeded, so only the missing day closings are
        // sent again.
        if (!m_segnate) {
            try {
                co_await api->segnaNonFatte(ids, motivo, nota);
            } catch (...) {
                // The marks were not saved: m_segnate stays false, so the next tap sends them
                // again.
                if (self) {
                    self->m_busy = false;
                    self->mostraErrore(QStringLiteral("Non salvato: ") + ApiClient::errMessage(std::current_exception()));
                    self->render();
                }
                co_return;
            }
            *salvato = true;
            if (self)
                self->m_segnate = true;
        }

        if (self && self->chiusuraGiornoIntera()) {
            // Distinct days of the chosen items, in their order; closings saved earlier are skipped.
            QList<QDate> days;
            for (const QJsonObject &item : std::as_const(m_items)) {
                const auto id = idOf(item);
                const auto day = dayOf(item);
                // Only days of chosen items count, each once: for example, three chosen items
                // falling on two days give two closing calls.
                if (id && day && m_scelti.contains(*id) && !days.contains(*day) && !m_chiusiSalvati.contains(*day))
                    days.append(*day);
            }
            // Every day is tried, so that one failure does not hold back the others.
            QList<QDate> failed;
            std::exception_ptr firstFailure;
            // The calls are awaited one after the other, each in its own try.
            for (const QDate &day : std::as_const(days)) {
                try {
                    co_await api->segnaGiornoChiuso(day, nota);
                    *salvato = true;
                    if (self)
                        self->m_chiusiSalvati.insert(day);
                } catch (...) {
                    // Only the first error is kept, and it is the one quoted in the message.
                    failed.append(day);
                    if (!firstFailure)
                        firstFailure = std::current_exception();
                }
            }
            // Any failed day keeps the sheet open. m_segnate is already true, so the day and
            // reason chips stay locked and a retry sends only the failed closings.
            if (!failed.isEmpty()) {
                if (self) {
                    self->m_busy = false;
                    self->mostraErrore(self->erroreChiusura(failed, firstFailure));
                    self->render();
                }
                co_return;
            }
        }
        // A true result is what apriGestioneArretrati reads as a confirmed close.
        if (self)
            BottomSheet::closeWith(self, true);
    }

    // Lists the failed days as d/MM, with "del" for one day and "dei giorni" for several. It adds
    // how many closings are already in m_chiusiSalvati, which includes earlier attempts, and the
    // text of the first failure.
    [[nodiscard]] QString erroreChiusura(const QList<QDate> &failed, std::exception_ptr failure) const
    {
        QStringList names;
        for (const QDate &day : failed)
            names.append(italiano().toString(day, QStringLiteral("d/MM")));
        QString text = QStringLiteral("I giorni di questa attività sono segnati come non fatti, ma la chiusura del locale");
        text += names.size() == 1 ? QStringLiteral(" del ") + names.first() : QStringLiteral(" dei giorni ") + names.join(QStringLiteral(", "));
        text += QStringLiteral(" non è stata salvata");
        const qsizetype already = m_chiusiSalvati.size();
        if (already == 1)
            text += QStringLiteral(" (un giorno chiuso già segnato)");
        else if (already > 1)
            text += QStringLiteral(" (%1 giorni chiusi già segnati)").arg(already);
        text += QStringLiteral(": ") + ApiClient::errMessage(failure) + QStringLiteral(". Riprova: quello già salvato non si ripete.");
        return text;
    }

    // Guarded, since the scope may be destroyed while the sheet is open; salva then sends nothing.
    QPointer<StateScope> m_scope;
    QList<QJsonObject> m_items;
    std::shared_ptr<bool> m_salvato;
    QSet<qint64> m_scelti;
    // Empty until a reason chip is clicked.
    std::optional<QString> m_motivo;
    bool m_busy = false;
    // True once segnaNonFatte has succeeded; from then on a retry only sends day closings.
    bool m_segnate = false;
    // Days whose closing succeeded, so that a retry skips them.
    QSet<QDate> m_chiusiSalvati;

    QHash<qint64, QPushButton *> m_chipGiorni;
    QList<QPushButton *> m_chipMotivi;
    QButtonGroup *m_gruppoMotivi;
    QWidget *m_giornoInteroBox;
    QCheckBox *m_giornoIntero;
    QLabel *m_etichettaNota;
    QPlainTextEdit *m_nota;
    RigaErrore *m_errore;
    BottoneRotella *m_bottone;
};

} // namespace

// m_rows is created without a parent and only gets one once added to the column. The first render
// hides the box, since it has no items yet.
RiquadroArretrati::RiquadroArretrati(QWidget *parent) : QFrame(parent), m_rows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("riquadroArretrati"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 8);
    column->setSpacing(6);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    column->addLayout(m_rows);
    render();
}

// An absent or null key falls through to the next one; a value that is not a string is turned into
// text by json::textFormOf.
QString RiquadroArretrati::titoloDi(const QJsonObject &item)
{
    for (const QString &key : {QStringLiteral("template_title"), QStringLiteral("title_snapshot")}) {
        const QJsonValue v = item.value(key);
        if (!v.isUndefined() && !v.isNull())
            return v.isString() ? v.toString() : json::textFormOf(v);
    }
    return QStringLiteral("Attività");
}

QString RiquadroArretrati::giorniDi(const QList<QJsonObject> &items)
{
    QStringList days;
    for (const QJsonObject &item : items) {
        const QString text = dueText(item);
        // Day and month are cut from the text by position, without parsing: a yyyy-MM-dd prefix
        // becomes dd/MM. Text shorter than ten characters is shown as it is.
        days.append(text.size() >= 10 ? text.mid(8, 2) + u'/' + text.mid(5, 2) : text);
    }
    if (days.size() <= kGiorniMostrati)
        return days.join(QStringLiteral(", "));
    // For example, 8 items with kGiorniMostrati at 6: left is 2, giving "+2, " followed by the
    // last six entries, in the order of the items.
    const qsizetype left = days.size() - kGiorniMostrati;
    return u'+' + QString::number(left) + QStringLiteral(", ") + days.mid(left).join(QStringLiteral(", "));
}

void RiquadroArretrati::setItems(const QList<QJsonObject> &items)
{
    // Any change rebuilds every row from scratch.
    m_items = items;
    render();
}

void RiquadroArretrati::render()
{
    // Old rows are hidden at once and deleted later by the event loop; nested layouts and the
    // layout items themselves are deleted now.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item->layout();
        delete item;
    }
    // With no items the box is hidden and nothing else is built.
    setVisible(!m_items.isEmpty());
    if (m_items.isEmpty())
        return;

    setThemeStyleSheet(this, [](const ThemeColors &c) {
        return QStringLiteral("QFrame#riquadroArretrati { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(rgbaCss(c.danger, 0.06), rgbaCss(c.danger, 0.30));
    });

    auto *header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 4);
    headerColumn->setSpacing(2);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    auto *icon = new QLabel(header);
    setIconPixmap(icon, QStringLiteral("error"), dangerOf(this), 20);
    headerRow->addWidget(icon);
    // This counts items, not groups, so one task missed on three days counts as three.
    const qsizetype n = m_items.size();
    auto *count = new QLabel(n == 1 ? QStringLiteral("1 attività non fatta nei giorni scorsi")
                                    : QStringLiteral("%1 attività non fatte nei giorni scorsi").arg(n),
                             header);
    count->setObjectName(QStringLiteral("arretratiIntestazione"));
    count->setStyleSheet(QStringLiteral("color: palette(link-visited); font-weight: 700;"));
    count->setWordWrap(true);
    headerRow->addWidget(count, 1);
    headerColumn->addLayout(headerRow);
    auto *hint = new QLabel(QStringLiteral("Tocca per segnare il motivo"), header);
    hint->setProperty("role", QStringLiteral("muted"));
    // The 28 px indent is the 20 px icon plus the row's 8 px spacing, which puts the hint under
    // the header text.
    hint->setContentsMargins(28, 0, 0, 0);
    headerColumn->addWidget(hint);
    m_rows->addWidget(header);

    // Groups by title, in the order titles first appear.
    QStringList titles;
    // QHash has no order, so `titles` keeps the order in which titles first appear.
    QHash<QString, QList<QJsonObject>> groups;
    for (const QJsonObject &item : std::as_const(m_items)) {
        const QString title = titoloDi(item);
        if (!groups.contains(title))
            titles.append(title);
        groups[title].append(item);
    }
    QPointer<RiquadroArretrati> self(this);
    for (const QString &title : std::as_const(titles)) {
        const QList<QJsonObject> group = groups.value(title);
        // Each tap uses the group's items as they were at this render, captured by value.
        m_rows->addWidget(new Gruppo(title, group, [self, title, group] {
            if (!self)
                return;
            // Without a StateScope above the box, a tap does nothing.
            if (StateScope *scope = findAbove<StateScope>(self))
                spawn(apriGestioneArretrati(self, *scope, title, group));
        }, this));
    }
}

// Guarded pointers are taken because the caller and the scope may be destroyed while the sheet is
// open.
QCoro::Task<> apriGestioneArretrati(QWidget *context, StateScope &scope, QString titolo, QList<QJsonObject> items)
{
    QPointer<QWidget> caller(context);
    QPointer<StateScope> scopeRef(&scope);
    auto salvato = std::make_shared<bool>(false);
    auto *sheet = new GestioneArretrati(scope, titolo, std::move(items), salvato);
    BottomSheetOptions options;
    // Only salva's closeWith(self, true) gives true; an empty result reads as false.
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    const bool confermato = result.toBool();
    // The caller may be rebuilt by the reload: the snack bar goes to its window.
    QPointer<QWidget> window = confermato && caller && caller->isVisible() ? caller->window() : nullptr;
    // Something saved counts even when the sheet was then closed another way.
    if (scopeRef && (confermato || *salvato))
        scopeRef->attivitaRefresh().bump();
    if (window)
        showAppSnack(window, kSnackSegnate);
}

} // namespace haccp
