#include "widgets/app_icons.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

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

QIcon materialIcon(const QString &name, const QColor &color, int size)
{
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintMaterialIcon(painter, QRectF(0, 0, size, size), name, color);
    }
    return QIcon(pixmap);
}

} // namespace haccp
