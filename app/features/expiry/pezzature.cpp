/*
 * Quantity helpers for stock: equal split proposals, parsing of typed or sent quantities, and
 * UsaSheet, which asks how much of a product to use. The sheet keeps its value only as the line
 * edit's text. Each change runs render, which derives the error, the remainder and the buttons'
 * state from that text through valore and errore. chiediQuantiUsi opens the sheet and turns its
 * closing result into an optional amount.
 */
#include "features/expiry/pezzature.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "models/stock.h"
#include "widgets/abitudini.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/stile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace haccp {

// Proposes splits of a quantity into n equal parts, n from 2 to 50, in integer thousandths so
// rounding cannot make unequal parts. For 1.5 kg, m is 1500 and the first six divisors give 2, 3,
// 4, 5, 6 and 10 parts; for 12 pieces only whole parts count, giving 12, 6, 4, 3 and 2 parts.
QList<PropostaParti> partiUguali(const std::optional<QString> &unit, double quantity)
{
    const bool aPezzi = unitaAPezzi(unit);
    if (!std::isfinite(quantity))
        return {};
    // Thousandths, rounded half away from zero.
    const long long m = std::llround(quantity * 1000);
    if (m <= 0)
        return {};
    // A quantity finer than a thousandth has no exact split: 0.3333 gives 333.3 thousandths and an
    // empty list.
    if (std::abs(quantity * 1000 - double(m)) > 0.000001)
        return {};
    QList<PropostaParti> out;
    for (int n = 2; n <= 50; ++n) {
        if (m % n != 0)
            continue;
        const long long each = m / n;
        // Counted items split only into whole pieces, so each part must be a multiple of 1000
        // thousandths.
        if (aPezzi && each % 1000 != 0)
            continue;
        out.append({double(each) / 1000, n});
    }
    // Counted items list the most parts first; other units keep the ascending n of the loop.
    if (aPezzi)
        std::stable_sort(out.begin(), out.end(), [](const PropostaParti &a, const PropostaParti &b) { return a.parti > b.parti; });
    // At most six proposals, the first six after the ordering.
    if (out.size() > 6)
        out.resize(6);
    return out;
}

// Reads a typed quantity with either decimal sign: " 2,5 " becomes 2.5. Blank, unreadable or
// non-finite text gives nullopt.
std::optional<double> quantitaScritta(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Accepts a quantity sent as a JSON number or as a string in the typed form; any other JSON type,
// or a non-finite number, gives nullopt.
std::optional<double> quantitaInviata(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    if (value.isString())
        return quantitaScritta(value.toString());
    return std::nullopt;
}

// The field starts at one step, or at the whole remainder if that is smaller: with 0.3 kg left it
// starts at 0.3, not 0.5.
UsaSheet::UsaSheet(QString nome, double residuo, QString unita, QWidget *parent)
    : QWidget(parent), m_unita(std::move(unita)), m_residuo(residuo), m_passo(passoPer(m_unita))
{
    setObjectName(QStringLiteral("UsaSheet"));
    const bool aPezzi = unitaAPezzi(m_unita);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    auto *title = new QLabel(aPezzi ? QStringLiteral("Quanti ne usi?") : QStringLiteral("Quanto ne usi?"), this);
    title->setObjectName(QStringLiteral("usaTitolo"));
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    auto *sub = new QLabel(nome + QStringLiteral(" · ne restano ") + Formato::quantita(m_residuo, m_unita), this);
    sub->setObjectName(QStringLiteral("usaSottotitolo"));
    sub->setProperty("role", QStringLiteral("muted"));
    sub->setWordWrap(true);
    senzaAllargare(sub);
    column->addWidget(sub);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const auto roundButton = [this](const QString &name, const QString &icon, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setIcon(materialIcon(icon, accentOf(this), 26));
        b->setIconSize(QSize(26, 26));
        b->setFixedSize(48, 48);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 24px; }"
                                        " QToolButton:focus { border: 2px solid palette(highlight); }"));
        return b;
    };
    m_meno = roundButton(QStringLiteral("usaMeno"), QStringLiteral("remove"), QStringLiteral("Meno"));
    m_piu = roundButton(QStringLiteral("usaPiu"), QStringLiteral("add"), QStringLiteral("Più"));
    m_ctrl = new QLineEdit(this);
    m_ctrl->setObjectName(QStringLiteral("usaQuantita"));
    m_ctrl->setAlignment(Qt::AlignCenter);
    m_ctrl->setInputMethodHints(aPezzi ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    m_ctrl->setStyleSheet(QStringLiteral("QLineEdit { font-size: 22px; font-weight: 700; }"));
    m_ctrl->setAccessibleName(QStringLiteral("Quantità"));
    auto *unit = new QLabel(m_unita, this);
    unit->setObjectName(QStringLiteral("usaUnita"));
    unit->setProperty("role", QStringLiteral("titleSmall"));
    row->addWidget(m_meno);
    row->addWidget(m_ctrl, 1);
    row->addWidget(unit);
    row->addWidget(m_piu);
    column->addLayout(row);

    auto *tutto = new QPushButton(QStringLiteral("Tutto (") + Formato::quantita(m_residuo, m_unita) + QStringLiteral(")"), this);
    tutto->setObjectName(QStringLiteral("usaTutto"));
    tutto->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 14px; padding: 5px 14px; min-height: 18px; }"));
    column->addWidget(tutto, 0, Qt::AlignHCenter);

    m_esito = new QLabel(this);
    m_esito->setObjectName(QStringLiteral("usaEsito"));
    m_esito->setAlignment(Qt::AlignCenter);
    m_esito->setWordWrap(true);
    column->addWidget(m_esito);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *annulla = new QPushButton(QStringLiteral("Annulla"), this);
    annulla->setObjectName(QStringLiteral("usaAnnulla"));
    annulla->setProperty("variant", QStringLiteral("outlined"));
    m_usa = new QPushButton(this);
    m_usa->setObjectName(QStringLiteral("usaConferma"));
    m_usa->setProperty("variant", QStringLiteral("filled"));
    m_usa->setDefault(true);
    buttons->addWidget(annulla, 1);
    buttons->addWidget(m_usa, 1);
    column->addLayout(buttons);

    // Minus and plus move one step from the written value, or from zero when the text is
    // unreadable; metti clamps the result.
    connect(m_meno, &QToolButton::clicked, this, [this] { metti(valore().value_or(0) - m_passo); });
    connect(m_piu, &QToolButton::clicked, this, [this] { metti(valore().value_or(0) + m_passo); });
    connect(tutto, &QPushButton::clicked, this, [this] { metti(m_residuo); });
    connect(m_ctrl, &QLineEdit::textChanged, this, &UsaSheet::render);
    connect(annulla, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this); });
    // Enter and the confirm button share this check, so an invalid value never closes the sheet.
    const auto usa = [this] {
        if (!errore() && valore())
            BottomSheet::closeWith(this, *valore());
    };
    connect(m_usa, &QPushButton::clicked, this, usa);
    connect(m_ctrl, &QLineEdit::returnPressed, this, usa);

    m_ctrl->setText(Formato::quantita(std::min(m_passo, m_residuo)));
    render();
    setFocusProxy(m_ctrl);
    // The quantity starts filled in: only a changed one is worth a question.
    chiediPrimaDiChiudere(this, [this, iniziale = m_ctrl->text()] { return m_ctrl->text() != iniziale; });
}

// Step of the minus and plus buttons: half a unit for kg and l, 100 for g and ml, 1 for any other
// unit.
double UsaSheet::passoPer(const QString &unita)
{
    if (unita == QLatin1String("kg") || unita == QLatin1String("l"))
        return 0.5;
    if (unita == QLatin1String("g") || unita == QLatin1String("ml"))
        return 100;
    return 1;
}

std::optional<double> UsaSheet::valore() const
{
    return quantitaScritta(m_ctrl->text());
}

// Checks run in order: a number above zero, no more than the remainder plus kTolleranzaQuantita,
// and a whole number for counted items; the first failure is the message shown.
std::optional<QString> UsaSheet::errore() const
{
    const auto v = valore();
    if (!v || *v <= 0)
        return QStringLiteral("Scrivi un numero maggiore di zero");
    if (*v > m_residuo + kTolleranzaQuantita)
        return QStringLiteral("Ne restano solo ") + Formato::quantita(m_residuo, m_unita);
    if (unitaAPezzi(m_unita) && *v != std::floor(*v))
        return QStringLiteral("A pezzi interi");
    return std::nullopt;
}

void UsaSheet::metti(double value)
{
    // Clamps into 0 up to the remainder, with a negative remainder treated as 0.
    m_ctrl->setText(Formato::quantita(std::clamp(value, 0.0, std::max(0.0, m_residuo))));
}

void UsaSheet::render()
{
    const double v = valore().value_or(0);
    // Minus is off at or below one step, so it never takes the value to zero or below. Plus is off
    // when one more step would pass the remainder: with 2.3 kg left and 2.0 written, 2.5 is too
    // much.
    m_meno->setEnabled(v > m_passo);
    m_piu->setEnabled(v + m_passo <= m_residuo + kTolleranzaQuantita);
    const auto e = errore();
    if (e) {
        m_esito->setText(*e);
        m_esito->setStyleSheet(QStringLiteral("color: palette(link-visited); font-weight: 600;"));
    } else {
        // A remainder within the tolerance counts as none, so using it all reads as finishing the
        // product.
        const double resto = m_residuo - v;
        m_esito->setText(resto > kTolleranzaQuantita
                             ? QStringLiteral("Ne resteranno ") + Formato::quantita(resto, m_unita) + QStringLiteral(".")
                             : QStringLiteral("Finito: il prodotto risulterà usato."));
        m_esito->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    }
    m_esito->setProperty("errore", e.has_value());
    m_usa->setText(e ? QStringLiteral("Usa") : QStringLiteral("Usa ") + Formato::quantita(v, m_unita));
    m_usa->setEnabled(!e);
}

// Only a double result counts as a chosen amount; any other closing result gives nullopt.
QCoro::Task<std::optional<double>> chiediQuantiUsi(QWidget *context, QString nome, QString unita, double residuo)
{
    auto *sheet = new UsaSheet(std::move(nome), residuo, std::move(unita));
    BottomSheetOptions options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    if (result.typeId() != QMetaType::Double)
        co_return std::nullopt;
    co_return result.toDouble();
}

} // namespace haccp
