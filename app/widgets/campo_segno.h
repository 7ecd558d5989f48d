#pragma once

#include <QLineEdit>

namespace haccp {

// A number field that may start with a sign put there for the person (a freezer's "-"). Qt
// selects a field's whole text when Tab or a shortcut gives it the focus, and the next digit
// would replace the sign: here the sign stays, whatever brings the focus (Tab, Shift+Tab, a
// click, the program, the window coming back), and the cursor waits after it. Only the digits
// after the sign are selected, so that typing replaces the number but not its sign. A "-" typed
// at the sign adds no second one, and a signed number pasted there (Ctrl+V, Shift+Insert, the
// context menu, a drop) takes the sign's place.
class CampoSegno : public QLineEdit {
public:
    explicit CampoSegno(QWidget *parent = nullptr);

    // The focus back for the value to be typed again: with `tieniSegno` (a freezer's reading) the
    // digits after the "-" are selected, as when Tab reaches the field, so "20" typed gives -20;
    // otherwise the whole text, the sign included, since the sign may be what was wrong.
    void daRiscrivere(bool tieniSegno);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Just past the leading "-" (after any blanks before it); -1 when the text does not start with one.
    [[nodiscard]] int dopoIlSegno() const;
};

} // namespace haccp
