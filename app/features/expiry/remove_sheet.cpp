/*
 * Collects what is needed to take a product out of stock. chiediRimozione opens RemoveSheet in a
 * bottom sheet, which gathers a reason from motiviRimozione, optional notes and the cascade and
 * non-conformity switches, then closes with risposta as its JSON result. corpoRimozione turns that
 * answer into a request body and fills defaults for missing keys. chiediUsatoPrima asks, for an
 * expired item, whether it was used in time or must be taken out. The two scadutoIl overloads tell
 * whether a date lies before today on the given clock.
 */
#include "features/expiry/remove_sheet.h"

#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialogo.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// These keys are shared by risposta, which writes the answer, and corpoRimozione, which reads it.
const QString kReason = QStringLiteral("reason");
const QString kNotes = QStringLiteral("notes");
const QString kCascade = QStringLiteral("cascade");
const QString kCreateNc = QStringLiteral("create_nc");

QString stileBottonePericolo()
{
    // The disabled state has its own style, so Conferma turns grey while no reason is chosen.
    return QStringLiteral("QPushButton { background: %1; color: white; } QPushButton:disabled { background: palette(mid); color: palette(midlight); }")
        .arg(QColor(0xFFDC2626).name());
}

} // namespace

const QList<QPair<QString, QString>> &motiviRimozione()
{
    // The pairs' order sets the combo order. The first of each pair is the code stored and sent;
    // the second is the label shown.
    static const QList<QPair<QString, QString>> motivi{
        {QStringLiteral("expired"), QStringLiteral("Scaduto")},       {QStringLiteral("damaged"), QStringLiteral("Danneggiato")},
        {QStringLiteral("contaminated"), QStringLiteral("Contaminato")}, {QStringLiteral("recall"), QStringLiteral("Richiamo")},
        {QStringLiteral("other"), QStringLiteral("Altro")},
    };
    return motivi;
}

RemoveSheet::RemoveSheet(bool hasChildren, bool scaduto, QString titolo, QWidget *parent)
    : QWidget(parent), m_hasChildren(hasChildren)
{
    setObjectName(QStringLiteral("RemoveSheet"));
    // An expired product starts with "expired" selected, so Conferma is enabled at once.
    if (scaduto)
        m_reason = QStringLiteral("expired");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    auto *title = new QLabel(titolo, this);
    title->setObjectName(QStringLiteral("rimozioneTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    title->setWordWrap(true);
    column->addWidget(title);

    auto *motivoLabel = new QLabel(QStringLiteral("Motivo"), this);
    motivoLabel->setProperty("role", QStringLiteral("titleSmall"));
    column->addWidget(motivoLabel);
    m_motivo = new QComboBox(this);
    rotellaSoloConFuoco(m_motivo);
    m_motivo->setObjectName(QStringLiteral("rimozioneMotivo"));
    m_motivo->setPlaceholderText(QStringLiteral("Scegli il motivo"));
    for (const auto &[code, label] : motiviRimozione())
        m_motivo->addItem(label, code);
    // With no reason yet, index -1 leaves the combo blank and shows the placeholder.
    m_motivo->setCurrentIndex(m_reason ? m_motivo->findData(*m_reason) : -1);
    motivoLabel->setBuddy(m_motivo);
    // An index of -1 keeps the last reason and does not clear it.
    connect(m_motivo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_reason = m_motivo->itemData(index).toString();
        render();
    });
    column->addWidget(m_motivo);

    auto *noteLabel = new QLabel(QStringLiteral("Note (opzionali)"), this);
    noteLabel->setProperty("role", QStringLiteral("titleSmall"));
    column->addWidget(noteLabel);
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("rimozioneNote"));
    m_note->setTabChangesFocus(true);
    // Fixed at two lines of text plus padding.
    m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * 2 + 26);
    noteLabel->setBuddy(m_note);
    column->addWidget(m_note);

    // The switch exists only when there are children; otherwise m_cascade stays null, which
    // risposta checks.
    if (m_hasChildren) {
        m_cascade = new Interruttore(QStringLiteral("Rimuovi anche le frazioni figlie"), this);
        m_cascade->setObjectName(QStringLiteral("rimozioneCascata"));
        m_cascade->setChecked(true);
        column->addWidget(m_cascade);
    }
    m_nc = new Interruttore(QStringLiteral("Crea non conformità"), this);
    m_nc->setObjectName(QStringLiteral("rimozioneCreaNc"));
    // Both switches start on.
    m_nc->setChecked(true);
    column->addWidget(m_nc);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *annulla = new QPushButton(QStringLiteral("Annulla"), this);
    annulla->setObjectName(QStringLiteral("rimozioneAnnulla"));
    annulla->setProperty("variant", QStringLiteral("outlined"));
    // Closing without a value gives a result that chiediRimozione treats as a cancel.
    connect(annulla, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this); });
    m_conferma = new QPushButton(QStringLiteral("Conferma rimozione"), this);
    m_conferma->setObjectName(QStringLiteral("rimozioneConferma"));
    m_conferma->setProperty("variant", QStringLiteral("filled"));
    QIcon bin = fixedColourIcon(QStringLiteral("delete"), Qt::white, 18);
    // A separate muted pixmap is used for the disabled state, because the white icon would barely
    // show on the grey disabled background.
    bin.addPixmap(materialIcon(QStringLiteral("delete"), mutedOf(this), 18).pixmap(18, 18), QIcon::Disabled);
    m_conferma->setIcon(bin);
    m_conferma->setStyleSheet(stileBottonePericolo());
    connect(m_conferma, &QPushButton::clicked, this, [this] {
        // Repeats the disabled button's rule: no answer is given without a reason.
        if (m_reason)
            BottomSheet::closeWith(this, risposta());
    });
    row->addWidget(annulla, 1);
    row->addWidget(m_conferma, 1);
    column->addSpacing(4);
    column->addLayout(row);
    // A note typed is not lost to a stray Escape or a tap outside.
    chiediPrimaDiChiudere(this, [this] { return !m_note->toPlainText().trimmed().isEmpty(); });
    // Sets Conferma's initial enabled state from the preselected reason.
    render();
}

QJsonObject RemoveSheet::risposta() const
{
    // Cascade is false whenever the switch does not exist.
    return {
        {kReason, m_reason.value_or(QString())},
        {kNotes, m_note->toPlainText().trimmed()},
        {kCascade, m_hasChildren && m_cascade && m_cascade->isChecked()},
        {kCreateNc, m_nc->isChecked()},
    };
}

void RemoveSheet::render()
{
    m_conferma->setEnabled(m_reason.has_value());
}

QCoro::Task<std::optional<QJsonObject>> chiediRimozione(QWidget *context, bool scaduto, bool hasChildren, QString titolo)
{
    // Over the whole window, shell included.
    auto *sheet = new RemoveSheet(hasChildren, scaduto, std::move(titolo));
    BottomSheetOptions options;
    options.scrollControlled = true;
    // Yields the value passed to closeWith, or an empty variant when the sheet is dismissed.
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    // Anything that is not a non-empty JSON object, such as a cancel or a dismissal, becomes
    // nullopt.
    if (!result.canConvert<QJsonObject>() || result.toJsonObject().isEmpty())
        co_return std::nullopt;
    co_return result.toJsonObject();
}

QJsonObject corpoRimozione(const QJsonObject &risposta)
{
    // Missing keys are sent as JSON null rather than left out.
    const auto valore = [&risposta](const QString &key) {
        const QJsonValue v = risposta.value(key);
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    const QJsonValue cascade = risposta.value(kCascade);
    const QJsonValue createNc = risposta.value(kCreateNc);
    // A missing or non-boolean cascade counts as false, and a missing create_nc counts as true.
    return {
        {QStringLiteral("status"), QStringLiteral("removed")},
        {QStringLiteral("removal_reason"), valore(kReason)},
        {QStringLiteral("notes"), valore(kNotes)},
        {QStringLiteral("cascade_children"), cascade.isBool() ? cascade.toBool() : false},
        {QStringLiteral("create_nc"), createNc.isBool() ? createNc.toBool() : true},
    };
}

QCoro::Task<std::optional<QString>> chiediUsatoPrima(QWidget *context, QDate scadenza)
{
    const QString titolo = QStringLiteral("Scaduto il ") + Formato::giorno(scadenza);
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("usatoPrimaDialog"), titolo);
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *icon = new QLabel(dialog);
    setIconPixmap(icon, QStringLiteral("event_busy"), dangerOf(context), 32);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(titolo, dialog);
    title->setObjectName(QStringLiteral("usatoPrimaTitolo"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Se l'avevi usato prima della scadenza, segnalo come consumato.\n\n"
                                           "Se è ancora qui va tolto: resta nel registro come rimosso, col motivo «Scaduto»."),
                            dialog);
    text->setObjectName(QStringLiteral("usatoPrimaTesto"));
    text->setWordWrap(true);
    // Plain text, so the guillemets and apostrophes are shown as written and not parsed as rich
    // text.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);

    // Result codes past Accepted: 2 used in time, 3 take it out.
    constexpr int kConsumato = 2;
    constexpr int kTogli = 3;
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *annulla = new QPushButton(QStringLiteral("Annulla"), dialog);
    annulla->setObjectName(QStringLiteral("usatoPrimaAnnulla"));
    auto *usato = new QPushButton(QStringLiteral("Usato prima"), dialog);
    usato->setObjectName(QStringLiteral("usatoPrimaConsumato"));
    usato->setProperty("variant", QStringLiteral("outlined"));
    auto *togli = new QPushButton(QStringLiteral("Toglilo"), dialog);
    togli->setObjectName(QStringLiteral("usatoPrimaTogli"));
    togli->setProperty("variant", QStringLiteral("filled"));
    togli->setStyleSheet(stileBottonePericolo());
    buttons->addWidget(annulla);
    buttons->addWidget(usato);
    buttons->addWidget(togli);
    layout->addLayout(buttons);
    // Reject yields Rejected (0), the same code a closed window gives; both end as nullopt.
    QObject::connect(annulla, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(usato, &QPushButton::clicked, dialog, [dialog] { dialog->done(kConsumato); });
    QObject::connect(togli, &QPushButton::clicked, dialog, [dialog] { dialog->done(kTogli); });

    // The code is the value passed to done, or Rejected.
    const int code = co_await attendiDialogo(dialog);
    if (code == kConsumato)
        co_return QStringLiteral("consumato");
    if (code == kTogli)
        co_return QStringLiteral("togli");
    // Any other code, Accepted included, means cancel.
    co_return std::nullopt;
}

bool scadutoIl(const QDate &date, const Clock &clock)
{
    // Today is taken from the given clock in local time, not from the system date directly.
    const QDate oggi = clock.now().toLocalTime().date();
    // Strictly earlier: if the date is the 10th and today is the 10th, the result is false; if
    // today is the 11th, it is true. An invalid date is never expired.
    return date.isValid() && QDate(date.year(), date.month(), date.day()) < oggi;
}

bool scadutoIl(const QDateTime &when, const Clock &clock)
{
    // The day is counted in local time, so a timestamp is judged by the local date it falls on.
    return when.isValid() && scadutoIl(when.toLocalTime().date(), clock);
}

} // namespace haccp
