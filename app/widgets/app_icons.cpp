/*
 * Loads the Material icon font and its codepoints list from resources once, and builds a table of
 * name-to-code-point entries sorted by name, with the names pointing into the loaded bytes.
 * glyph() resolves a name to a one-character string, dropping an "_outlined", "_rounded" or
 * "_sharp" suffix when the bare name exists. paintMaterialIcon draws that character with the font,
 * sized to the rectangle's shorter side. MaterialIconEngine wraps the drawing in a QIcon that
 * looks up its colour in the theme in force each time it renders, and keeps only the last pixmap
 * it made. setIconPixmap hands a label's pixmap to followTheme, so the pixmap is drawn again when
 * the theme changes.
 */
#include "widgets/app_icons.h"

#include "core/theme/app_theme.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QApplication>
#include <QIconEngine>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>
#include <cmath>
#include <optional>

namespace haccp {

namespace {

// The glyphs' names point into the codepoints file itself, read once and sorted by name: the
// first icon costs a scan of the file, not thousands of hashed strings.
struct IconFont {
    // Each name views bytes inside `data` of the one static IconFont, so it stays valid for as
    // long as that object lives.
    struct Glyph {
        std::string_view name;
        char32_t code;
    };
    QString family;
    QByteArray data;
    std::vector<Glyph> glyphs;

    // Binary search that needs `glyphs` sorted by name. lower_bound may stop on a longer name, so
    // the exact-equality check is required: "hom" lands on "home" and returns nullopt.
    std::optional<char32_t> find(std::string_view name) const
    {
        const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), name,
                                         [](const Glyph &g, std::string_view n) { return g.name < n; });
        if (it == glyphs.end() || it->name != name)
            return std::nullopt;
        return it->code;
    }
};

const IconFont &iconFont()
{
    // Built on first use only; C++ guarantees this initialisation runs once, even when several
    // threads call in.
    static const IconFont font = [] {
        IconFont f;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // If the font failed to load, the family list is empty and value(0) yields an empty
        // family.
        f.family = families.value(0);
        QFile list(QStringLiteral(":/fonts/material-icons.codepoints"));
        // If the file cannot be opened, `data` stays empty, no glyphs are parsed, and every name
        // later resolves to nothing.
        if (list.open(QIODevice::ReadOnly))
            f.data = list.readAll();
        const std::string_view text(f.data.constData(), size_t(f.data.size()));
        // The newline count plus one is an upper bound on the number of lines, so push_back never
        // reallocates and the views keep pointing at valid bytes.
        f.glyphs.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = text.substr(at, end - at);
            // On a last line with no newline, `at` becomes size()+1 and the loop ends.
            at = end + 1;
            // Each line reads "name hex". A line with no space, or one that starts with a space,
            // has no usable name and is skipped.
            const size_t space = line.find(' ');
            if (space == 0 || space == std::string_view::npos)
                continue;
            std::string_view hex = line.substr(space + 1);
            // Strips the carriage return of CRLF files and any trailing spaces so that from_chars
            // sees only the digits.
            while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' '))
                hex.remove_suffix(1);
            uint32_t code = 0;
            const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
            // Only a non-empty field parsed entirely as hex is accepted: "abc 1f" gives {"abc",
            // 0x1F}, while "abc 1fz" or "abc " is dropped.
            if (ec == std::errc() && ptr == hex.data() + hex.size() && !hex.empty())
                f.glyphs.push_back({line.substr(0, space), char32_t(code)});
        }
        const auto byName = [](const IconFont::Glyph &a, const IconFont::Glyph &b) { return a.name < b.name; };
        // Sorting is skipped when the file is already in order. stable_sort keeps duplicate names
        // in file order, so find returns the first one listed.
        if (!std::is_sorted(f.glyphs.begin(), f.glyphs.end(), byName))
            std::stable_sort(f.glyphs.begin(), f.glyphs.end(), byName);
        return f;
    }();
    return font;
}

QString glyph(const QString &name)
{
    const IconFont &font = iconFont();
    // A character outside Latin-1 becomes '?', so such a name simply fails to match.
    const QByteArray latin = name.toLatin1();
    std::string_view base(latin.constData(), size_t(latin.size()));
    // A suffix is removed only if the bare name is itself a glyph: "home_outlined" becomes "home".
    // Otherwise the full name is looked up as given. The size check keeps the bare name non-empty.
    for (const std::string_view suffix : {"_outlined", "_rounded", "_sharp"}) {
        if (base.size() > suffix.size() && base.substr(base.size() - suffix.size()) == suffix
            && font.find(base.substr(0, base.size() - suffix.size()))) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    const std::optional<char32_t> code = font.find(base);
    if (!code)
        return {};
    const char32_t c = *code;
    // One code point; one beyond the BMP becomes a surrogate pair, which is still a non-empty
    // string.
    return QString::fromUcs4(&c, 1);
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
    // The pixel size is the shorter side, truncated: a 24×30 rect gives a 24-px glyph centred in
    // it.
    font.setPixelSize(int(std::min(rect.width(), rect.height())));
    font.setStyleStrategy(QFont::PreferAntialias);
    // save/restore leaves the caller's font and pen as they were.
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

namespace {

// Draws the glyph when asked, in the colour of its theme role for the theme in force then, so an
// icon set once follows every later change of theme.
class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, ThemeTint tint, int size) : m_name(std::move(name)), m_tint(std::move(tint)), m_size(size)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is asked for in device pixels (rect size × device pixel ratio) and then
        // scaled into the logical rect.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize &asked, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize size = actualSize(asked, mode, state);
        // A disabled icon is drawn as a disabled label is, in the muted colour: greyed from its own
        // colour, a dark glyph vanished on a dark button.
        const ThemeColors &theme = themeColors(applicationDark());
        const QColor color = mode == QIcon::Disabled ? theme.muted : m_tint.in(theme);
        // A single-entry cache keyed on size, mode and resolved colour. A theme change alters the
        // colour and forces a redraw. `state` is not part of the key.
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
        // generatedIconPixmap needs a widget style, which exists only under a QApplication; under
        // a plain QGuiApplication, Selected is drawn like Normal.
        if (mode == QIcon::Selected && qobject_cast<QApplication *>(QCoreApplication::instance())) {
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
        // The cap is the creation size in device pixels: size 24 at ratio 2 caps at 48. A 64×64
        // request then gives 48×48, a 32×40 request gives 32×32, and a negative side gives 0.
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        const int side = std::max(0, std::min({size.width(), size.height(), int(std::lround(m_size * ratio))}));
        return {side, side};
    }
    // The copy starts with an empty cache.
    QIconEngine *clone() const override { return new MaterialIconEngine(m_name, m_tint, m_size); }
    QString key() const override { return QStringLiteral("haccpMaterial"); }

private:
    QString m_name;
    ThemeTint m_tint;
    int m_size;
    QPixmap m_cached;
    QSize m_cachedSize;
    QIcon::Mode m_cachedMode = QIcon::Normal;
    QColor m_cachedColor;
};

} // namespace

QIcon materialIcon(const QString &name, const QColor &color, int size)
{
    // QIcon takes ownership of the engine.
    return QIcon(new MaterialIconEngine(name, ThemeTint(color), size));
}

QIcon fixedColourIcon(const QString &name, const QColor &color, int size)
{
    return QIcon(new MaterialIconEngine(name, ThemeTint::fixed(color), size));
}

void setIconPixmap(QLabel *label, const QIcon &icon, int size)
{
    // The icon is captured by value, so each redraw asks its engine again and gets the colour of
    // the theme in force at that moment.
    followTheme(label, "iconPixmap", [label, icon, size] { label->setPixmap(icon.pixmap(size, size)); });
}

void setIconPixmap(QLabel *label, const QString &name, const QColor &color, int size)
{
    setIconPixmap(label, materialIcon(name, color, size), size);
}

} // namespace haccp
