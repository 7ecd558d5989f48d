/*
 * Draws a per-day bar chart and a legend as two self-painting widgets. BarreGiorni keeps its
 * DatiBarre and, on each paint, passes it with the current width to the static colonne. colonne
 * uses totaleGiorno, massimoDi, areaBarre and altezzaDi to turn every day into ColonnaBarre
 * pieces, and paintEvent then only fills the shapes from forma and writes the value and day
 * labels. barraIn maps a point to a day index for both hover tooltips and left presses. Legenda
 * measures its entries and lets the static disponi flow them onto lines, using the same layout for
 * its height-for-width answer and for painting.
 */
#include "widgets/barre_giorni.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace haccp {

namespace {

// Pixel sizes shared by layout and painting: a label's text line, the gap between the bars' base
// and the day labels, the gap between a bar's top and its value, the gaps between stacked and
// side-by-side pieces, the widest bar and the empty strip's height.
constexpr qreal kRigaTesto = 16;
constexpr qreal kSpazioSotto = 4;
constexpr qreal kSpazioSopra = 2;
constexpr qreal kTraPezzi = 2;
constexpr qreal kTraAffiancate = 1.5;
constexpr qreal kBarraMassima = 40;
constexpr qreal kStriscia = 3;

// An 11 px font for the value and day labels, bold for values and for today's label.
QFont piccolo(const QFont &base, bool bold)
{
    QFont f = base;
    f.setPixelSize(11);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// A rectangle with only its top corners rounded (all of them for `tutti`).
QPainterPath forma(const PezzoBarra &pezzo)
{
    QPainterPath path;
    // The radius never exceeds half the width, nor the height (half of it when all corners are
    // rounded), so the curves never cross; a 28 wide, 3 high top piece with raggio 4 gets r = 3.
    const qreal r = std::min({pezzo.raggio, pezzo.rect.width() / 2, pezzo.rect.height() / (pezzo.tuttiGliAngoli ? 2 : 1)});
    if (r <= 0) {
        path.addRect(pezzo.rect);
        return path;
    }
    if (pezzo.tuttiGliAngoli) {
        path.addRoundedRect(pezzo.rect, r, r);
        return path;
    }
    const QRectF b = pezzo.rect;
    // Traced from the bottom-left corner, up, round the two top corners and down, so the bottom
    // edge stays square where it rests on the base or on the piece below.
    path.moveTo(b.left(), b.bottom());
    path.lineTo(b.left(), b.top() + r);
    path.quadTo(b.left(), b.top(), b.left() + r, b.top());
    path.lineTo(b.right() - r, b.top());
    path.quadTo(b.right(), b.top(), b.right(), b.top() + r);
    path.lineTo(b.right(), b.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

BarreGiorni::BarreGiorni(DatiBarre dati, QWidget *parent) : QWidget(parent), m_dati(std::move(dati))
{
    setObjectName(QStringLiteral("barreGiorni"));
    // Never shorter than the labels' 38 plus the 3 px minimum bar, so areaBarre always has room.
    setFixedHeight(std::max(m_dati.altezza, kSpazioEtichette + kAltezzaMinima));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read aloud as the list of the days' tooltips.
    QStringList righe;
    // Without a tooltip callback the description stays empty.
    if (m_dati.tooltip) {
        for (int i = 0; i < m_dati.giorni.size(); ++i)
            righe.append(m_dati.tooltip(i));
    }
    setAccessibleDescription(righe.join(QStringLiteral("; ")));
}

QSize BarreGiorni::sizeHint() const
{
    // About 18 px per day, at least 120; the minimum below gives each day 4 px.
    return {std::max(120, int(m_dati.giorni.size()) * 18), height()};
}

QSize BarreGiorni::minimumSizeHint() const
{
    return {int(m_dati.giorni.size()) * 4, height()};
}

double BarreGiorni::totaleGiorno(const QList<SegmentoBarra> &segmenti, bool affiancate)
{
    double totale = 0;
    for (const SegmentoBarra &s : segmenti)
        totale = affiancate ? std::max(totale, s.valore) : totale + s.valore;
    return totale;
}

double BarreGiorni::massimoDi(const DatiBarre &dati)
{
    if (dati.massimo)
        return *dati.massimo;
    double massimo = 0;
    for (int i = 0; i < dati.giorni.size(); ++i)
        massimo = std::max(massimo, totaleGiorno(dati.segmenti.value(i), dati.affiancate));
    return massimo;
}

double BarreGiorni::areaBarre(int altezza)
{
    return std::max<double>(kAltezzaMinima, altezza - kSpazioEtichette);
}

double BarreGiorni::altezzaDi(double valore, double massimo, double area)
{
    // colonne calls this only with massimo above 0; a tiny positive value still gets 3 px and one
    // above the maximum is cut to the area, e.g. 5 of 10 in a 40 area gives 20 px.
    return std::clamp(valore / massimo * area, double(kAltezzaMinima), area);
}

QList<ColonnaBarre> BarreGiorni::colonne(const DatiBarre &dati, qreal larghezza, const QColor &vuoto)
{
    QList<ColonnaBarre> out;
    const int n = int(dati.giorni.size());
    if (n == 0)
        return out;
    const qreal altezza = std::max(dati.altezza, kSpazioEtichette + kAltezzaMinima);
    // At the default height 78 with 7 days in 280 px: area 40, bars standing on y 58 (78 − 16 −
    // 4), columns 40 wide and bars 28 (70%, kept between 2 and 40).
    const double area = areaBarre(int(altezza));
    const double massimo = massimoDi(dati);
    const qreal fondo = altezza - kRigaTesto - kSpazioSotto;
    const qreal colonna = larghezza / n;
    // The lower bound drops below 2 when a column is narrower, so a bar never exceeds its column.
    const qreal barra = std::clamp(colonna * 0.7, std::min<qreal>(2, colonna), kBarraMassima);
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        ColonnaBarre c;
        c.area = QRectF(i * colonna, 0, colonna, altezza);
        c.ultima = i == n - 1;
        const QList<SegmentoBarra> segmenti = dati.segmenti.value(i);
        const double totale = totaleGiorno(segmenti, dati.affiancate);
        const qreal sinistra = c.area.center().x() - barra / 2;
        qreal cima = fondo;
        if (dati.affiancate && totale > 0 && massimo > 0) {
            const int k = int(segmenti.size());
            // The k thin bars share the bar's width less 1.5 px between neighbours: with k = 3 and
            // a 28 bar each is (28 − 3) / 3 ≈ 8.3.
            const qreal sottile = (barra - kTraAffiancate * (k - 1)) / k;
            for (int s = 0; s < k; ++s) {
                PezzoBarra p;
                const qreal x = sinistra + s * (sottile + kTraAffiancate);
                if (segmenti[s].valore > 0) {
                    const qreal h = altezzaDi(segmenti[s].valore, massimo, area);
                    p.rect = QRectF(x, fondo - h, sottile, h);
                    p.colore = segmenti[s].colore;
                } else {
                    // A zero value still shows as a faint 2 px stub of its colour, so its slot
                    // stays visible.
                    p.rect = QRectF(x, fondo - 2, sottile, 2);
                    p.colore = segmenti[s].colore;
                    p.colore.setAlphaF(0.25f);
                }
                p.raggio = 3;
                cima = std::min(cima, p.rect.top());
                c.pezzi.append(p);
            }
        } else if (totale <= 0 || massimo <= 0) {
            PezzoBarra p;
            p.rect = QRectF(sinistra, fondo - kStriscia, barra, kStriscia);
            p.colore = vuoto;
            p.raggio = kStriscia / 2;
            p.tuttiGliAngoli = true;
            cima = p.rect.top();
            c.pezzi.append(p);
        } else {
            for (const SegmentoBarra &s : segmenti) {
                // Non-positive segments are skipped and leave no gap.
                if (s.valore <= 0)
                    continue;
                // Each piece after the first is lifted 2 px, leaving a gap between colours.
                if (!c.pezzi.isEmpty())
                    cima -= kTraPezzi;
                const qreal h = altezzaDi(s.valore, massimo, area);
                PezzoBarra p;
                p.rect = QRectF(sinistra, cima - h, barra, h);
                p.colore = s.colore;
                cima -= h;
                c.pezzi.append(p);
            }
            if (!c.pezzi.isEmpty())
                c.pezzi.last().raggio = 4;
        }
        // Side by side there is no single total to print.
        if (!dati.affiancate && totale > 0)
            c.valore = Formato::quantita(totale);
        std::optional<QString> etichetta;
        if (dati.etichetta)
            etichetta = dati.etichetta(i);
        // A label from the callback wins; otherwise the last day reads "oggi" and a dated day
        // shows its day of the month, while an undated one stays empty and draws nothing.
        if (etichetta)
            c.etichetta = *etichetta;
        else if (c.ultima)
            c.etichetta = QStringLiteral("oggi");
        else if (const auto &giorno = dati.giorni[i])
            c.etichetta = QString::number(giorno->day());
        out.append(c);
    }
    return out;
}

int BarreGiorni::barraIn(const QPoint &pos) const
{
    const int n = int(m_dati.giorni.size());
    if (n == 0 || width() <= 0 || !rect().contains(pos))
        return -1;
    // Integer arithmetic: at width 280 with 7 days, x = 100 gives 700 / 280 = 2; the clamp keeps
    // the right edge on the last bar.
    return std::clamp(int(pos.x() * n / width()), 0, n - 1);
}

void BarreGiorni::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Columns are rebuilt on each paint from the current width, with the border colour for empty
    // days.
    const QList<ColonnaBarre> cols = colonne(m_dati, width(), borderOf(this));
    const QColor muted = mutedOf(this);
    const QColor accent = accentOf(this);
    const QFont valueFont = piccolo(font(), true);
    const QFont labelFont = piccolo(font(), false);
    const qreal altezza = height();
    for (const ColonnaBarre &c : cols) {
        p.setPen(Qt::NoPen);
        qreal cima = altezza;
        for (const PezzoBarra &pezzo : c.pezzi) {
            p.setBrush(pezzo.colore);
            p.drawPath(forma(pezzo));
            // The highest piece's top, so the value sits just above the bar.
            cima = std::min(cima, pezzo.rect.top());
        }
        // Labels may spill over their column: drawn centred without clipping.
        const QRectF largo(c.area.center().x() - 40, 0, 80, kRigaTesto);
        if (!c.valore.isEmpty()) {
            p.setFont(valueFont);
            p.setPen(muted);
            p.drawText(largo.translated(0, cima - kSpazioSopra - kRigaTesto), Qt::AlignHCenter | Qt::AlignBottom, c.valore);
        }
        if (!c.etichetta.isEmpty()) {
            p.setFont(c.ultima ? piccolo(font(), true) : labelFont);
            p.setPen(c.ultima ? accent : muted);
            p.drawText(largo.translated(0, altezza - kRigaTesto), Qt::AlignHCenter | Qt::AlignBottom, c.etichetta);
        }
    }
}

void BarreGiorni::mousePressEvent(QMouseEvent *event)
{
    const int i = barraIn(event->position().toPoint());
    // A left press shows the tooltip at once, so a tap works without hovering; any other press
    // goes on to QWidget.
    if (i >= 0 && m_dati.tooltip && event->button() == Qt::LeftButton) {
        QToolTip::showText(event->globalPosition().toPoint(), m_dati.tooltip(i), this);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool BarreGiorni::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = barraIn(help->pos());
        if (i >= 0 && m_dati.tooltip)
            QToolTip::showText(help->globalPos(), m_dati.tooltip(i), this);
        else
            QToolTip::hideText();
        // The tooltip event is always consumed; outside a bar or without a callback any shown
        // tooltip is hidden.
        return true;
    }
    return QWidget::event(event);
}

// ---- Legenda ----

namespace {
// Swatch size, gap before its text, gap between entries on a line, and gap between lines.
constexpr qreal kQuadrato = 9;
constexpr qreal kDopoQuadrato = 6;
constexpr qreal kTraVoci = 14;
constexpr qreal kTraRighe = 4;
} // namespace

Legenda::Legenda(QList<std::pair<QColor, QString>> voci, QWidget *parent) : QWidget(parent), m_voci(std::move(voci))
{
    setObjectName(QStringLiteral("legenda"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height follows width, since entries wrap onto more lines when narrow.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QStringList labels;
    for (const auto &voce : std::as_const(m_voci))
        labels.append(voce.second);
    setAccessibleName(labels.join(QStringLiteral(", ")));
}

QFont Legenda::carattere() const
{
    QFont f = font();
    f.setPixelSize(11);
    return f;
}

QList<qreal> Legenda::larghezze() const
{
    const QFontMetricsF fm(carattere());
    QList<qreal> out;
    for (const auto &voce : m_voci)
        out.append(kQuadrato + kDopoQuadrato + fm.horizontalAdvance(voce.second));
    return out;
}

QList<QPointF> Legenda::disponi(const QList<qreal> &larghezze, qreal larghezza, qreal riga)
{
    QList<QPointF> out;
    qreal x = 0;
    qreal y = 0;
    for (const qreal w : larghezze) {
        // An entry that would overflow starts a new line unless it is first on its line, so one
        // wider than the whole width sits alone; widths 60 and 50 in 100 place the second at (0,
        // riga + 4), since it would end at 124.
        if (x > 0 && x + w > larghezza) {
            x = 0;
            y += riga + kTraRighe;
        }
        out.append(QPointF(x, y));
        x += w + kTraVoci;
    }
    return out;
}

int Legenda::heightForWidth(int width) const
{
    if (m_voci.isEmpty())
        return 0;
    const qreal riga = QFontMetricsF(carattere()).height();
    const QList<QPointF> at = disponi(larghezze(), width, riga);
    // The last entry's line top plus one line height.
    return int(std::ceil(at.last().y() + riga));
}

QSize Legenda::sizeHint() const
{
    qreal total = 0;
    for (const qreal w : larghezze())
        total += w + kTraVoci;
    // Everything on one line: the sum of widths less the trailing gap.
    return {int(std::ceil(std::max<qreal>(0, total - kTraVoci))), heightForWidth(int(total))};
}

QSize Legenda::minimumSizeHint() const
{
    qreal widest = 0;
    for (const qreal w : larghezze())
        widest = std::max(widest, w);
    // At worst each entry takes its own line, so the widest entry is enough.
    return {int(std::ceil(widest)), heightForWidth(int(widest))};
}

void Legenda::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(carattere());
    const QFontMetricsF fm(carattere());
    const qreal riga = fm.height();
    const QList<QPointF> at = disponi(larghezze(), width(), riga);
    const QColor muted = mutedOf(this);
    for (int i = 0; i < m_voci.size(); ++i) {
        const QPointF o = at[i];
        p.setPen(Qt::NoPen);
        p.setBrush(m_voci[i].first);
        // The swatch is centred vertically on its text line.
        p.drawRoundedRect(QRectF(o.x(), o.y() + (riga - kQuadrato) / 2, kQuadrato, kQuadrato), 2, 2);
        p.setPen(muted);
        p.drawText(QRectF(o.x() + kQuadrato + kDopoQuadrato, o.y(), width(), riga), Qt::AlignLeft | Qt::AlignVCenter, m_voci[i].second);
    }
}

} // namespace haccp
