#include "widgets/app_icons.h"

#include "core/theme/app_theme.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QApplication>
#include <QIconEngine>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <optional>

namespace haccp {

namespace {

struct IconFont {
    QString family;
    QHash<QString, char32_t> codepoints;
};

const IconFont &iconFont()
{
    static const IconFont font = [] {
        IconFont f;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        f.family = families.value(0);
        QFile list(QStringLiteral(":/fonts/material-icons.codepoints"));
        if (list.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = list.readAll().split('\n');
            for (const QByteArray &line : lines) {
                const qsizetype space = line.indexOf(' ');
                if (space <= 0)
                    continue;
                bool ok = false;
                const uint code = line.mid(space + 1).trimmed().toUInt(&ok, 16);
                if (ok)
                    f.codepoints.insert(QString::fromLatin1(line.left(space)), char32_t(code));
            }
        }
        return f;
    }();
    return font;
}

QString glyph(const QString &name)
{
    const auto &codes = iconFont().codepoints;
    QString base = name;
    for (const auto *suffix : {"_outlined", "_rounded", "_sharp"}) {
        if (base.endsWith(QLatin1String(suffix)) && codes.contains(base.chopped(qsizetype(strlen(suffix))))) {
            base.chop(qsizetype(strlen(suffix)));
            break;
        }
    }
    const auto it = codes.constFind(base);
    if (it == codes.constEnd())
        return {};
    const char32_t code = *it;
    return QString::fromUcs4(&code, 1);
}

} // namespace

bool hasMaterialIcon(const QString &name)
{
    return !glyph(name).isEmpty();
}

void paintMaterialIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const QString text = glyph(name);
    if (text.isEmpty())
        return;
    QFont font(iconFont().family);
    font.setPixelSize(int(std::min(rect.width(), rect.height())));
    font.setStyleStrategy(QFont::PreferAntialias);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

namespace {

bool appDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

using Role = QColor ThemeColors::*;

// The theme colour `color` stands for in the theme in force, if any; the order settles ties.
std::optional<Role> roleOf(const QColor &color)
{
    static constexpr Role kRoles[] = {&ThemeColors::text,    &ThemeColors::muted,   &ThemeColors::accent,
                                      &ThemeColors::danger,  &ThemeColors::warning, &ThemeColors::success,
                                      &ThemeColors::onAccent, &ThemeColors::error,  &ThemeColors::border,
                                      &ThemeColors::strongBorder, &ThemeColors::focus};
    const ThemeColors &now = themeColors(appDark());
    for (Role role : kRoles) {
        if ((now.*role).rgba() == color.rgba())
            return role;
    }
    return std::nullopt;
}

// Draws the glyph when asked, in the colour of its theme role for the theme in force then, so an
// icon set once follows every later change of theme.
class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color, std::optional<Role> role, int size)
        : m_name(std::move(name)), m_color(std::move(color)), m_role(role), m_size(size)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize &asked, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize size = actualSize(asked, mode, state);
        const QColor color = m_role ? themeColors(appDark()).*(*m_role) : m_color;
        if (size == m_cachedSize && mode == m_cachedMode && color == m_cachedColor)
            return m_cached;
        QPixmap out(size);
        out.fill(Qt::transparent);
        {
            QPainter painter(&out);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            paintMaterialIcon(painter, QRectF(QPointF(0, 0), QSizeF(size)), m_name, color);
        }
        if (mode != QIcon::Normal && mode != QIcon::Active && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            out = QApplication::style()->generatedIconPixmap(mode, out, &option);
        }
        m_cachedSize = size;
        m_cachedMode = mode;
        m_cachedColor = color;
        m_cached = out;
        return out;
    }

    // Like an icon made of one square image of the size given at creation: never drawn larger.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        const int side = std::max(0, std::min({size.width(), size.height(), int(std::lround(m_size * ratio))}));
        return {side, side};
    }
    QIconEngine *clone() const override { return new MaterialIconEngine(m_name, m_color, m_role, m_size); }
    QString key() const override { return QStringLiteral("haccpMaterial"); }

private:
    QString m_name;
    QColor m_color;
    std::optional<Role> m_role;
    int m_size;
    QPixmap m_cached;
    QSize m_cachedSize;
    QIcon::Mode m_cachedMode = QIcon::Normal;
    QColor m_cachedColor;
};

} // namespace

QIcon materialIcon(const QString &name, const QColor &color, int size)
{
    return QIcon(new MaterialIconEngine(name, color, roleOf(color), size));
}

} // namespace haccp
