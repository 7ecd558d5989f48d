#include "features/temperature/temperature_widgets.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "widgets/app_icons.h"
#include "widgets/arretrati.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace haccp::temperatura {

namespace {

QString rgba(QColor c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// One line cut with an ellipsis to the width it gets.
class RigaTagliata : public QLabel {
public:
    explicit RigaTagliata(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(20);
    }
    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(text);
        elide();
    }
    [[nodiscard]] QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

QString iconaTipo(const QString &type)
{
    if (type == QLatin1String("freezer"))
        return QStringLiteral("severe_cold");
    if (type == QLatin1String("fridge"))
        return QStringLiteral("kitchen");
    if (type == QLatin1String("room"))
        return QStringLiteral("house");
    if (type == QLatin1String("food"))
        return QStringLiteral("fastfood");
    return QStringLiteral("thermostat");
}

} // namespace

// ---- FiloAndamento ----

FiloAndamento::FiloAndamento(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filoAndamento"));
    setFixedSize(64, 30);
}

void FiloAndamento::set(QList<double> values, std::optional<double> lower, std::optional<double> upper, bool dark)
{
    if (values == m_values && lower == m_lower && upper == m_upper && dark == m_dark)
        return;
    m_values = std::move(values);
    m_lower = lower;
    m_upper = upper;
    m_dark = dark;
    update();
}

double FiloAndamento::yOf(double value, double lo, double span, double height)
{
    return height - (value - lo) / span * height;
}

void FiloAndamento::paintEvent(QPaintEvent *)
{
    if (m_values.size() < 2)
        return;
    const ThemeColors &c = themeColors(m_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const auto [loIt, hiIt] = std::minmax_element(m_values.begin(), m_values.end());
    const double lo = *loIt;
    const double hi = *hiIt;
    const double span = spanFilo(m_values);
    if (m_lower && m_upper) {
        const double yTop = yOf(std::clamp(*m_upper, lo, hi), lo, span, h);
        const double yBottom = yOf(std::clamp(*m_lower, lo, hi), lo, span, h);
        QColor band = c.success;
        band.setAlphaF(0.10f);
        p.fillRect(QRectF(0, std::min(yTop, yBottom), w, std::abs(yBottom - yTop)), band);
    }
    QPainterPath line;
    const qsizetype n = m_values.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF pt(w * double(i) / double(n - 1), yOf(m_values[i], lo, span, h));
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
    }
    p.setPen(QPen(c.accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    const double last = m_values.last();
    const bool fuori = (m_lower && last < *m_lower) || (m_upper && last > *m_upper);
    p.setPen(Qt::NoPen);
    p.setBrush(fuori ? c.danger : c.success);
    p.drawEllipse(QPointF(w, yOf(last, lo, span, h)), 2.6, 2.6);
}

// ---- AnelloProgresso ----

AnelloProgresso::AnelloProgresso(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sintesiAnello"));
    setFixedSize(48, 48);
}

void AnelloProgresso::set(int done, int total, QColor ring, QColor track)
{
    m_done = done;
    m_total = total;
    m_ring = ring;
    m_track = track;
    update();
}

void AnelloProgresso::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(m_track, 5));
    p.drawEllipse(box);
    p.setPen(QPen(m_ring, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, 90 * 16, -int(360 * 16 * std::clamp(value(), 0.0, 1.0)));
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1/%2").arg(m_done).arg(m_total));
}

// ---- CardPunto ----

CardPunto::CardPunto(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("cardPunto"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("cardBadge"));
    m_badge->setFixedSize(44, 44);
    m_badge->setAlignment(Qt::AlignCenter);
    top->addWidget(m_badge, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    auto *name = new RigaTagliata(this);
    m_name = name;
    m_name->setObjectName(QStringLiteral("cardNome"));
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    nameRow->addWidget(m_name, 1);
    m_bell = new QLabel(this);
    m_bell->setObjectName(QStringLiteral("cardAllarme"));
    m_bell->setFixedSize(16, 16);
    nameRow->addWidget(m_bell);
    texts->addLayout(nameRow);
    auto *valueRow = new QHBoxLayout;
    valueRow->setSpacing(6);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("cardValore"));
    valueRow->addWidget(m_value, 0, Qt::AlignBaseline);
    m_alle = new QLabel(this);
    m_alle->setObjectName(QStringLiteral("cardAlle"));
    m_alle->setProperty("role", QStringLiteral("muted"));
    valueRow->addWidget(m_alle, 0, Qt::AlignBaseline);
    valueRow->addStretch(1);
    texts->addLayout(valueRow);
    top->addLayout(texts, 1);
    m_filo = new FiloAndamento(this);
    top->addWidget(m_filo, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_chip = new QLabel(this);
    m_chip->setObjectName(QStringLiteral("cardChip"));
    bottom->addWidget(m_chip);
    m_sondaIcon = new QLabel(this);
    m_sondaIcon->setFixedSize(14, 14);
    bottom->addWidget(m_sondaIcon);
    m_sonda = new QLabel(QStringLiteral("sonda"), this);
    m_sonda->setObjectName(QStringLiteral("cardSonda"));
    bottom->addWidget(m_sonda);
    bottom->addStretch(1);
    m_limiti = new QLabel(this);
    m_limiti->setObjectName(QStringLiteral("cardLimiti"));
    m_limiti->setProperty("role", QStringLiteral("muted"));
    bottom->addWidget(m_limiti);
    column->addLayout(bottom);
}

namespace {

// Sets a styling property and restyles only when it changed: one sheet, set on the grid, styles
// every card by these properties.
void setTono(QWidget *w, const char *name, const QString &value)
{
    if (w->property(name).toString() == value)
        return;
    w->setProperty(name, value);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QString tonoStato(const std::optional<TemperatureLog> &latest)
{
    if (!latest)
        return QStringLiteral("nessuno");
    return latest->inRange ? QStringLiteral("ok") : QStringLiteral("fuori");
}

} // namespace

QString CardPunto::styleSheetFor(bool dark)
{
    const ThemeColors &c = themeColors(dark);
    QString sheet;
    const std::pair<QString, QColor> toni[] = {{QStringLiteral("ok"), c.success},     {QStringLiteral("fuori"), c.danger},
                                               {QStringLiteral("nessuno"), c.muted},  {QStringLiteral("attenzione"), c.warning}};
    for (const auto &[tono, color] : toni) {
        sheet += QStringLiteral("QLabel#cardBadge[tono=\"%1\"] { background: %2; border-radius: 12px; }"
                                "QLabel#cardValore[tono=\"%1\"] { color: %3; }"
                                "QLabel#cardChip[tono=\"%1\"] { background: %2; color: %3; }")
                     .arg(tono, rgba(color, 0.12), color.name());
    }
    sheet += QStringLiteral("QLabel#cardValore { font-size: 24px; font-weight: 800; }"
                            "QLabel#cardChip { border-radius: 8px; padding: 2px 8px; font-size: 11.5px; font-weight: 600; }"
                            "QLabel#cardSonda { color: %1; font-size: 12px; }")
                 .arg(c.accent.name());
    return sheet;
}

void CardPunto::set(const Dati &dati)
{
    const bool iconsChanged = dati.point.type != m_dati.point.type || tonoStato(dati.latest) != tonoStato(m_dati.latest)
        || dati.dark != m_dati.dark || m_badge->pixmap().isNull();
    m_dati = dati;
    const TemperaturePoint &p = dati.point;
    const ThemeColors &c = themeColors(dati.dark);
    const QColor stato = !dati.latest ? c.muted : (dati.latest->inRange ? c.success : c.danger);
    const QString tono = tonoStato(dati.latest);
    setTono(m_badge, "tono", tono);
    if (iconsChanged)
        m_badge->setPixmap(materialIcon(iconaTipo(p.type), stato, 24).pixmap(24, 24));
    static_cast<RigaTagliata *>(m_name)->setFullText(p.name);
    m_bell->setVisible(dati.allarme);
    if (dati.allarme && m_bell->pixmap().isNull())
        m_bell->setPixmap(materialIcon(QStringLiteral("notifications_active"), c.danger, 16).pixmap(16, 16));
    m_value->setText(dati.latest ? Formato::temperatura(dati.latest->temperature) : QStringLiteral("—"));
    setTono(m_value, "tono", tono);
    m_alle->setVisible(bool(dati.latest));
    if (dati.latest)
        m_alle->setText(QStringLiteral("alle ") + Formato::ora(dati.latest->timeOfDay()));
    m_filo->setVisible(dati.trend.size() >= 2);
    m_filo->set(dati.trend, p.minThreshold, p.maxThreshold, dati.dark);

    QString chipTono;
    switch (dati.chip) {
    case StatoChip::FuoriLimite:
    case StatoChip::InRitardo:
        chipTono = QStringLiteral("fuori");
        break;
    case StatoChip::FattoOggi:
        chipTono = QStringLiteral("ok");
        break;
    case StatoChip::DaFare:
        chipTono = QStringLiteral("attenzione");
        break;
    case StatoChip::Nessuno:
        break;
    }
    m_chip->setVisible(dati.chip != StatoChip::Nessuno);
    m_chip->setText(testoChip(dati.chip));
    if (!chipTono.isEmpty())
        setTono(m_chip, "tono", chipTono);
    m_sondaIcon->setVisible(p.haSonda);
    m_sonda->setVisible(p.haSonda);
    if (p.haSonda && m_sondaIcon->pixmap().isNull())
        m_sondaIcon->setPixmap(materialIcon(QStringLiteral("sensors"), c.accent, 14).pixmap(14, 14));
    m_limiti->setText(QStringLiteral("Limiti ") + Formato::gradi(p.minThreshold) + QStringLiteral("° / ") + Formato::gradi(p.maxThreshold)
                      + QStringLiteral("°"));
}

void CardPunto::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit aperta(m_dati.point);
    QFrame::mouseReleaseEvent(event);
}

void CardPunto::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit aperta(m_dati.point);
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- SintesiTemperature ----

SintesiTemperature::SintesiTemperature(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sintesiTemperature"));
    setProperty("card", true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("sintesiIcona"));
    m_icon->setFixedSize(28, 28);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_prima = new QLabel(this);
    m_prima->setObjectName(QStringLiteral("sintesiPrima"));
    m_prima->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14.5px;"));
    m_prima->setWordWrap(true);
    texts->addWidget(m_prima);
    m_seconda = new QLabel(this);
    m_seconda->setObjectName(QStringLiteral("sintesiSeconda"));
    m_seconda->setWordWrap(true);
    texts->addWidget(m_seconda);
    row->addLayout(texts, 1);
    m_anello = new AnelloProgresso(this);
    row->addWidget(m_anello);
    column->addLayout(row);
    m_allarmi = new QPushButton(this);
    m_allarmi->setObjectName(QStringLiteral("sintesiAllarmi"));
    m_allarmi->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 10px; }"));
    connect(m_allarmi, &QPushButton::clicked, this, &SintesiTemperature::gestisciAllarmi);
    column->addWidget(m_allarmi, 0, Qt::AlignLeft);
    m_divider = new QFrame(this);
    m_divider->setProperty("divider", true);
    column->addWidget(m_divider);
    m_arretratiBox = new QVBoxLayout;
    m_arretratiBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_arretratiBox);
    hide();
}

void SintesiTemperature::set(const HaccpApi::AgendaAttivita &agenda, const QList<QJsonObject> &alarms, const QDateTime &now,
                             StateScope *scope)
{
    Q_UNUSED(scope);
    m_sintesi = contaSintesi(agenda.oggi, agenda.ritardi, int(alarms.size()), now);
    const Sintesi &s = m_sintesi;
    const ThemeColors &c = themeColors(isDarkContext(this));
    QString icon;
    QColor iconColor;
    if (s.allarmi > 0) {
        icon = QStringLiteral("notifications_active");
        iconColor = c.danger;
    } else if (s.tuttoFatto()) {
        icon = QStringLiteral("verified");
        iconColor = c.success;
    } else {
        icon = QStringLiteral("pending_actions");
        iconColor = c.warning;
    }
    m_icon->setPixmap(materialIcon(icon, iconColor, 28).pixmap(28, 28));
    m_icon->setProperty("icona", icon);
    m_prima->setText(s.primaRiga());
    const QString seconda = s.secondaRiga();
    m_seconda->setVisible(!seconda.isEmpty());
    m_seconda->setText(seconda);
    const bool problemi = s.inRitardo >= 1 || s.allarmi >= 1;
    m_seconda->setStyleSheet(problemi ? QStringLiteral("color: %1; font-weight: 600;").arg(c.danger.name())
                                      : QStringLiteral("color: %1;").arg(c.muted.name()));
    m_anello->setVisible(s.controlli > 0);
    m_anello->set(s.fatti, s.controlli, s.tuttoFatto() ? c.success : c.accent, c.hover);
    m_allarmi->setVisible(s.allarmi >= 1);
    m_allarmi->setText(s.allarmi == 1 ? QStringLiteral("Gestisci l'allarme") : QStringLiteral("Gestisci gli allarmi"));
    m_allarmi->setIcon(materialIcon(QStringLiteral("notifications_none"), c.accent, 18));
    const QList<QJsonObject> arretrati = soloTemperature(agenda.ritardi);
    m_divider->setVisible(!arretrati.isEmpty());
    if (!m_arretrati) {
        m_arretrati = new RiquadroArretrati(this);
        m_arretrati->setObjectName(QStringLiteral("sintesiArretrati"));
        m_arretratiBox->addWidget(m_arretrati);
    }
    m_arretrati->setItems(arretrati);
    m_arretrati->setVisible(!arretrati.isEmpty());
}

} // namespace haccp::temperatura

#include "widgets/dialogo.h"

#include <QDialog>
#include <qcorosignal.h>

namespace haccp::temperatura {

QCoro::Task<bool> chiediFuoriLimite(QWidget *context, QString titolo, QString testo, QString conferma)
{
    QDialog *dialog = nuovoDialogo(context, QStringLiteral("fuoriLimiteDialog"), titolo);
    dialog->setMinimumWidth(380);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    const QColor danger = dangerOf(dialog->parentWidget());
    auto *icon = new QLabel(dialog);
    icon->setPixmap(materialIcon(QStringLiteral("warning_amber"), danger, 32).pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(titolo, dialog);
    title->setObjectName(QStringLiteral("fuoriLimiteTitolo"));
    title->setProperty("role", QStringLiteral("titleMedium"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *text = new QLabel(testo, dialog);
    text->setObjectName(QStringLiteral("fuoriLimiteTesto"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, QStringLiteral("Correggi"), QStringLiteral("fuoriLimiteCorreggi"), conferma,
                                                  QStringLiteral("fuoriLimiteConferma"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; }"));
    buttons.annulla->setFocus();

    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

} // namespace haccp::temperatura
