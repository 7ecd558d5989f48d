#include "widgets/campo_segno.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

#include <algorithm>

namespace haccp {

namespace {

// Every way text gets into the field ends here, pastes and drops included: a "-" followed by
// another sign ("-" + a pasted "-18") leaves the second one, since "--18" reads as no number.
// Never refuses anything, so Return still records what the field holds.
class SegnoUnico : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        qsizetype i = 0;
        while (i < input.size() && input.at(i).isSpace())
            ++i;
        if (i >= input.size() || input.at(i) != u'-')
            return Acceptable;
        qsizetype j = i + 1;
        while (j < input.size() && input.at(j).isSpace())
            ++j;
        if (j < input.size() && (input.at(j) == u'-' || input.at(j) == u'+')) {
            input.remove(i, j - i);
            if (pos > i)
                pos = int(std::max(i, pos - (j - i)));
        }
        return Acceptable;
    }
};

} // namespace

CampoSegno::CampoSegno(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new SegnoUnico(this));
}

void CampoSegno::daRiscrivere(bool tieniSegno)
{
    setFocus(Qt::OtherFocusReason);
    const int segno = tieniSegno ? dopoIlSegno() : -1;
    const int inizio = segno > 0 ? segno : 0;
    const int fine = int(text().size());
    if (fine > inizio)
        setSelection(inizio, fine - inizio);
    else
        setCursorPosition(fine);
}

int CampoSegno::dopoIlSegno() const
{
    const QString t = text();
    int i = 0;
    while (i < t.size() && t.at(i).isSpace())
        ++i;
    return i < t.size() && t.at(i) == u'-' ? i + 1 : -1;
}

void CampoSegno::focusInEvent(QFocusEvent *event)
{
    // A selection the person made before the focus left is theirs: it stays as it is.
    const bool sceltaPrima = hasSelectedText();
    QLineEdit::focusInEvent(event);
    const int segno = dopoIlSegno();
    if (sceltaPrima || segno < 0)
        return;
    const int fine = int(text().size());
    if (hasSelectedText() && selectionStart() < segno) {
        if (fine > segno)
            setSelection(segno, fine - segno);
        else
            setCursorPosition(segno);
    } else if (!hasSelectedText() && cursorPosition() < segno) {
        setCursorPosition(segno);
    }
}

void CampoSegno::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    // A click on a field holding the sign alone means to write after it.
    const int segno = dopoIlSegno();
    if (segno > 0 && text().trimmed() == QLatin1String("-") && !hasSelectedText() && cursorPosition() < segno)
        setCursorPosition(segno);
}

void CampoSegno::keyPressEvent(QKeyEvent *event)
{
    const int segno = dopoIlSegno();
    if (segno > 0 && event->text() == QLatin1String("-") && !isReadOnly()) {
        const bool sceltoIlSegno = hasSelectedText() && selectionStart() < segno;
        const int dove = hasSelectedText() ? selectionStart() : cursorPosition();
        // A "-" typed at the sign already there (by habit, or with the digits after it selected)
        // stays one minus: "--20" would read as no number at all.
        if (!sceltoIlSegno && dove >= segno - 1 && dove <= segno) {
            if (hasSelectedText())
                del();
            setCursorPosition(segno);
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace haccp
