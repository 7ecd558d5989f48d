#pragma once

#include <QLabel>

namespace haccp {

// A wrapped label of outside text never asks for more width than it is given: a word longer
// than the line (a code or name without blanks) is cut at the edge instead of widening the page.
void senzaAllargare(QLabel *label);

// A label that keeps to at most `maxLines` lines of its width and cuts the rest with an ellipsis.
// The whole text stays available as `fullText` (and as the tooltip when it is cut).
class EtichettaTroncata : public QLabel {
    Q_OBJECT
public:
    explicit EtichettaTroncata(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    [[nodiscard]] QString fullText() const { return m_full; }
    void setMaxLines(int lines);
    [[nodiscard]] int maxLines() const { return m_maxLines; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines the text takes at `width`, the last one cut when there are more than allowed.
    [[nodiscard]] QStringList linesFor(int width) const;
    void relayout();

    QString m_full;
    int m_maxLines;
};

} // namespace haccp
